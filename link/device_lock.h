#pragma once

#include <QByteArray>
#include <QString>

// One program per robot: the device itself is locked, with flock(2) on a descriptor of it
// that stays open while the port is. Every name of the device (a symlink, its
// /dev/serial/by-id/ name, a bind mount) meets the same lock, no file is made anywhere, and
// only someone who may open the device can hold it. The holder's process id is read from
// /proc/locks. The lock goes with the descriptor: a program that dies, however it dies,
// leaves none behind.
class DeviceLock {
public:
    enum class Result {
        Taken,  // this program holds the device now
        Held,   // another program (or another port in this one) has it: holder()
        Failed, // the device did not open: error()
    };

    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    Result take(const QString &device);
    void release();
    bool held() const { return fd_ >= 0; }
    // With Held: the process id that /proc/locks names for the device, 0 if it names none.
    qint64 holder() const { return holder_; }
    // With Failed: the errno of the open.
    int error() const { return error_; }
    // While held: the locked descriptor, -1 otherwise.
    int descriptor() const { return fd_; }

    // While held: a path that opens the locked device again (this process's own descriptor
    // under /proc) and that nobody can know in advance. QSerialPort 6.4 makes a lock file in
    // the world-writable /run/lock named after the path it is given, and reads whatever it
    // finds under that name: a FIFO planted there hangs the open, a link to /dev/zero fills
    // the memory. Under this name nothing can be planted beforehand.
    QString unguessablePath() const;

    // The first process id that /proc/locks text names for a flock(2) on the inode `inode`
    // of the file system `fsDevice` (a dev_t), 0 if none. Waiting requests do not count.
    static qint64 holderIn(const QByteArray &procLocks, quint64 fsDevice, quint64 inode);

private:
    int fd_ = -1;
    QString device_;
    qint64 holder_ = 0;
    int error_ = 0;
};
