#pragma once

#include <QString>

// One program per robot: an advisory lock (flock(2)) on a file named after the device's
// resolved path, so that a symlink and the /dev/pts/N or /dev/ttyUSB0 behind it take the
// same lock, whoever runs the program (the device's own exclusive mode does not stop root).
// The file holds the holder's process id, for saying who has the port. The lock goes with
// the descriptor: a program that dies, however it dies, leaves no stale lock behind.
class DeviceLock {
public:
    enum class Result {
        Taken,       // this program holds the device now
        Held,        // another program (or another port in this one) holds it: holder()
        Unavailable, // no lock file could be made: go on without one
    };

    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    Result take(const QString &device);
    void release();
    bool held() const { return fd_ >= 0; }
    // The process id the lock file names, 0 if it names none.
    qint64 holder() const { return holder_; }

    // The lock file for a device: its resolved path, '/' as '_', in /run/lock (or the
    // temporary directory where /run/lock cannot be written).
    static QString lockFileFor(const QString &device);

private:
    int fd_ = -1;
    qint64 holder_ = 0;
};
