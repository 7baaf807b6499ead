/*
 * Turns a failed open or a lost line into one sentence saying what happened and what to do.
 * DeviceFacts::of takes a snapshot of the device's file entry, and openFailed weighs it against
 * the port's failure code, going from a missing device to one that is not serial, then refused
 * access, then anything else. For refused access, whoMayOpen picks the advice from the permission
 * bits and the user's groups. Nothing here opens the device or keeps state between calls.
 */
#include "failure_text.h"

#include <QFileInfo>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Read and write bits together: callers compare the masked mode with the whole mask, so mode 0640
// leaves 0040 and does not count as group access.
constexpr unsigned kGroupReadWrite = 0060;
constexpr unsigned kOthersReadWrite = 0006;

bool inGroup(gid_t gid) {
    // Tested apart from the list below, because getgroups need not include the effective group.
    if (getegid() == gid)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // A failure returns -1, so the loop does not run and the answer is false.
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    }
    return false;
}

// Octal, padded with zeros to four digits: permission bits 0660 give "mode 0660".
QString modeText(unsigned mode) {
    return QStringLiteral("mode %1").arg(mode, 4, 8, QLatin1Char('0'));
}

// Both values go in through one arg call, so a "%1" inside the text is not taken for a marker.
QString withReason(const QString &text, const QString &systemReason) {
    return systemReason.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, systemReason);
}

QString whoMayOpen(const QString &device, const DeviceFacts &facts) {
    const QString mode = modeText(facts.mode);
    const bool groupMay = (facts.mode & kGroupReadWrite) == kGroupReadWrite;
    const bool othersMay = (facts.mode & kOthersReadWrite) == kOthersReadWrite;
    if (!groupMay && !othersMay) {
        // Joining the device's group would not help here.
        return QStringLiteral("Only its owner, %1, may open %2 (%3): run the program as %1, or "
                              "have the device given to a group such as dialout (a udev rule) "
                              "and join that group")
            .arg(facts.owner, device, mode);
    }
    if (groupMay && !facts.userInGroup) {
        return QStringLiteral("%1 may be opened by %2 and the members of the group \"%3\" (%4): "
                              "join the group (sudo adduser $USER %3) and log in again")
            .arg(device, facts.owner, facts.group, mode);
    }
    // Reached when the bits do not explain the refusal: mode 0660 with the user already in the
    // group, or mode 0666.
    return QStringLiteral("You may not open %1 (owner %2, group \"%3\", %4): ask whoever looks "
                          "after this computer for access")
        .arg(device, facts.owner, facts.group, mode);
}

} // namespace

DeviceFacts DeviceFacts::of(const QString &path) {
    DeviceFacts facts;
    struct stat info {};
    // stat follows symlinks, so the facts describe the target. On failure the defaults stay, with
    // exists false.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return facts;
    const QFileInfo file(path);
    facts.exists = true;
    facts.isCharDevice = S_ISCHR(info.st_mode);
    facts.owner = file.owner();
    facts.group = file.group();
    // An id without a name on this system is shown as its number.
    if (facts.owner.isEmpty())
        facts.owner = QString::number(info.st_uid);
    if (facts.group.isEmpty())
        facts.group = QString::number(info.st_gid);
    facts.mode = info.st_mode & 0777;
    facts.userIsOwner = info.st_uid == geteuid();
    facts.userInGroup = inGroup(info.st_gid);
    facts.userMayOpen = ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
    return facts;
}

namespace failuretext {

QString openFailed(const QString &device, OpenFailure failure, const QString &systemReason,
                   const DeviceFacts &facts) {
    const QString listing =
        QStringLiteral("robot-compass --list-ports shows the serial devices found");
    // The facts can overrule the code: a path that stat cannot read is reported as missing
    // whatever the failure says.
    if (failure == OpenFailure::NoDevice || !facts.exists) {
        return QStringLiteral("%1 does not exist: check that the adapter is plugged in, the port "
                              "number and any --port mapping (%2)")
            .arg(device, listing);
    }
    if (failure == OpenFailure::NotSerial || !facts.isCharDevice) {
        return QStringLiteral("%1 is not a serial port: choose another port number or --port "
                              "mapping (%2)")
            .arg(device, listing);
    }
    if (failure == OpenFailure::Permission) {
        if (!facts.userMayOpen)
            return whoMayOpen(device, facts);
        // Access is granted, so what refused it is the lock of a program that has it open.
        return withReason(QStringLiteral("%1 is in use by another program: close that program "
                                         "(a serial console, another robot-compass)")
                              .arg(device),
                          systemReason);
    }
    return withReason(QStringLiteral("%1 could not be opened").arg(device), systemReason);
}

QString inUse(int port, const QString &device, qint64 holder) {
    const QString who = holder > 0 ? QStringLiteral(", process %1").arg(holder) : QString();
    // The first arg fills %1 only; the second call then fills %2 and %3, the lowest markers left.
    // With no known holder, %3 becomes empty.
    return QStringLiteral("port %1 (%2) is in use by another program%3: close it")
        .arg(port)
        .arg(device, who);
}

QString lineLost(const QString &systemReason) {
    return withReason(QStringLiteral("The line was lost: the adapter was unplugged or the robot "
                                     "reset; check the cable and the robot's power"),
                      systemReason);
}

} // namespace failuretext
