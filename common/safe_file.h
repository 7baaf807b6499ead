#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// The rules for the program's own files (recordings, the exchange log, calibrations, replay
// scripts), in one place: they are regular files. Nothing here can block: a named pipe, a
// device or a socket is looked at without being opened (O_PATH) and refused with the reason,
// and a read never takes more than the caller's limit, whatever the file claims its size is.
namespace safefile {

// What the path names, for a refusal: "a named pipe (FIFO)", "a device", "a folder"...
QString kindName(mode_t mode);

// Reads the whole of a regular file of at most maxBytes bytes. On failure *error says why
// in plain words, the path included.
bool readRegular(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error);

// A file about to be replaced by a save (a new name, or a regular file: never a device, a
// pipe or a folder, whose name a save would otherwise take over). On refusal *error says why.
bool saveTargetAllowed(const QString &path, QString *error);

// A file that lines are added to, opened for writing without blocking.
struct WriteTarget {
    int fd = -1;
    bool created = false; // the name did not exist: a new file
    bool stream = false;  // standard output, a terminal or a pipe: written without blocking,
                          // not locked, not truncated
};
// Opens path for appending. mustBeNew refuses a name that exists (atomically, O_EXCL). A
// name that exists must be a regular file, or an anonymous pipe or this program's standard
// output or error reached through /dev/stdout, /dev/fd/N or /proc/self/fd/N. On refusal
// *error says why and the returned fd is -1.
WriteTarget openForAppend(const QString &path, bool mustBeNew, QString *error);

// The process id holding an flock(2) on the file open as fd, from /proc/locks; 0 if none
// is found (another machine's lock on a network file system, or no /proc).
qint64 flockHolder(int fd);

} // namespace safefile
