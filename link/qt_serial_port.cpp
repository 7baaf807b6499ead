#include "qt_serial_port.h"

#include "emergency_stop.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A loss whose system error says nothing useful: a hang-up, an unplugged adapter.
const char *const kDeviceGone = "the device went away (unplugged?) or stopped working";

OpenFailure failureOf(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NoDevice;
    case QSerialPort::PermissionError:
        return OpenFailure::Permission;
    case QSerialPort::UnsupportedOperationError: // ENOTTY: no terminal behind the path
        return OpenFailure::NotSerial;
    default:
        return OpenFailure::Other;
    }
}

OpenFailure failureOfErrno(int error) {
    switch (error) {
    case ENOENT:
        return OpenFailure::NoDevice;
    case EACCES:
    case EPERM:
        return OpenFailure::Permission;
    case EISDIR:
        return OpenFailure::NotSerial;
    default:
        return OpenFailure::Other;
    }
}

// What a failed write(2) means for the line, in words; EAGAIN never gets here.
QString writeFailure(int error) {
    switch (error) {
    case EIO:    // a hang-up: the pseudo-terminal's other end closed, the adapter reset
    case ENXIO:  // the device is gone
    case ENODEV: // the adapter was unplugged
        return QString::fromLatin1(kDeviceGone);
    default:
        return QStringLiteral("writing to the device failed: %1")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace

QtSerialPort::QtSerialPort(QObject *parent) : SerialPort(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::dataArrived);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort() {
    close();
}

bool QtSerialPort::open(const QString &device) {
    close();
    error_.clear();
    // QSerialPort takes a bare name as relative to /dev; so does this program, so that a
    // symlink or pseudo-terminal anywhere is opened by its absolute path.
    const QString path = QFileInfo(device).absoluteFilePath();
    // One program per robot, whatever name each gives the device.
    switch (lock_.take(path)) {
    case DeviceLock::Result::Held:
        openFailure_ = OpenFailure::InUse;
        error_ = QStringLiteral("in use by another program");
        return false;
    case DeviceLock::Result::Failed:
        openFailure_ = failureOfErrno(lock_.error());
        error_ = qt_error_string(lock_.error());
        return false;
    case DeviceLock::Result::Taken:
        break;
    }
    if (!::isatty(lock_.descriptor())) {
        openFailure_ = OpenFailure::NotSerial;
        error_ = qt_error_string(ENOTTY);
        lock_.release();
        return false;
    }
    // QSerialPort opens the locked device again, under a name no one else can know, so that
    // its own lock file cannot be planted in advance (see DeviceLock::unguessablePath).
    port_.setPortName(lock_.unguessablePath());
    port_.setBaudRate(QSerialPort::Baud115200);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        error_ = port_.errorString();
        // The device opened above, so a permission error here is QSerialPort's lock file
        // (no lock directory it may write, say), not the device's access rights nor another
        // program: the system's own words say it best.
        openFailure_ = port_.error() == QSerialPort::PermissionError ? OpenFailure::Other
                                                                     : failureOf(port_.error());
        port_.clearError();
        lock_.release();
        return false;
    }
    // Exclusive while open: no further open() of the device succeeds (except as root, which
    // the lock above covers). Qt sets it too; say so here rather than rely on that.
    ::ioctl(static_cast<int>(port_.handle()), TIOCEXCL);
    port_.clear(QSerialPort::Input);
    // Should the program end without closing the link, the robot is still stopped.
    EmergencyStop::arm(static_cast<int>(port_.handle()));
    return true;
}

void QtSerialPort::close() {
    if (port_.isOpen()) {
        // What the device takes now still goes; a frame it cannot finish is closed, so that
        // the robot does not take the next link's commands as the rest of it. A failure
        // here is no loss to report: the line is being closed anyway.
        if (sendPending() == 0 && openBrackets_ > 0) {
            const QByteArray closing(openBrackets_, ']');
            if (::write(static_cast<int>(port_.handle()), closing.constData(),
                        static_cast<size_t>(closing.size())) == closing.size())
                countBrackets(closing.constData(), closing.size());
        }
    }
    closeDevice();
}

void QtSerialPort::closeDevice() {
    if (port_.isOpen()) {
        EmergencyStop::disarm(static_cast<int>(port_.handle()));
        port_.close();
    }
    if (writable_) {
        // Perhaps inside its own signal: deleted once that has returned.
        writable_->setEnabled(false);
        writable_->deleteLater();
        writable_ = nullptr;
    }
    outgoing_.clear();
    sent_ = 0;
    openBrackets_ = 0;
    port_.clearError();
    lock_.release();
}

bool QtSerialPort::isOpen() const {
    return port_.isOpen();
}

bool QtSerialPort::write(const QByteArray &bytes) {
    if (!port_.isOpen())
        return false;
    outgoing_.append(bytes);
    // Sent now, not once the event loop next runs: the robot's reply time starts with the
    // command.
    return sendOrFail();
}

bool QtSerialPort::sendOrFail() {
    const int error = sendPending();
    if (error != 0)
        fail(writeFailure(error));
    return error == 0;
}

int QtSerialPort::sendPending() {
    const int fd = static_cast<int>(port_.handle());
    while (sent_ < outgoing_.size()) {
        const ssize_t n = ::write(fd, outgoing_.constData() + sent_,
                                  static_cast<size_t>(outgoing_.size() - sent_));
        if (n > 0) {
            countBrackets(outgoing_.constData() + sent_, n);
            sent_ += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The line is full: the rest goes when the descriptor can take more.
            if (!writable_) {
                writable_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
                connect(writable_, &QSocketNotifier::activated, this, [this] { sendOrFail(); });
            }
            writable_->setEnabled(true);
            return 0;
        }
        return n < 0 ? errno : EIO;
    }
    outgoing_.clear();
    sent_ = 0;
    if (writable_)
        writable_->setEnabled(false);
    return 0;
}

qsizetype QtSerialPort::pendingBytes() const {
    if (!port_.isOpen())
        return 0;
    int queued = 0;
    if (::ioctl(static_cast<int>(port_.handle()), TIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    return unsentBytes() + queued;
}

qsizetype QtSerialPort::dropUnsent() {
    const qsizetype dropped = unsentBytes();
    if (dropped <= 0 || !port_.isOpen())
        return 0;
    // The robot has the frame's start: its end follows at once, and nothing of its body.
    outgoing_ = QByteArray(openBrackets_, ']');
    sent_ = 0;
    sendOrFail();
    return dropped;
}

void QtSerialPort::countBrackets(const char *data, qsizetype size) {
    // As a robot that frames commands by counting brackets does: a "]" with none open is
    // dropped.
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '[')
            ++openBrackets_;
        else if (data[i] == ']' && openBrackets_ > 0)
            --openBrackets_;
    }
    EmergencyStop::setOpenBrackets(openBrackets_);
}

QByteArray QtSerialPort::readAll() {
    if (!port_.isOpen())
        return {};
    return port_.readAll();
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    if (!port_.isOpen())
        return; // open failures are reported by open() itself
    // After a hang-up Qt 6.4's error string is whatever errno last held ("Inappropriate
    // ioctl for device", "No such file or directory"): say what happened instead.
    fail(error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                 error == QSerialPort::WriteError
             ? QString::fromLatin1(kDeviceGone)
             : port_.errorString());
}

void QtSerialPort::fail(const QString &reason) {
    error_ = reason;
    // Close before anything else: Qt's error signal repeats for as long as the port stays
    // open. Nothing more can reach the robot: what waits here is dropped.
    closeDevice();
    emit lost(error_);
}
