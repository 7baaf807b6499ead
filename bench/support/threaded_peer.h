#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

// A robot that answers at once: the master side of a pseudo-terminal served by its own
// thread, which writes one fixed reply the moment a command's closing bracket arrives. The
// same peer answers the raw loop and SendCommand, so both pay the same peer and terminal.
class InstantPeer {
public:
    explicit InstantPeer(QByteArray reply);
    ~InstantPeer();
    InstantPeer(const InstantPeer &) = delete;
    InstantPeer &operator=(const InstantPeer &) = delete;

    bool isValid() const { return masterFd_ >= 0; }
    QString slavePath() const { return slavePath_; }
    long long commandsAnswered() const { return answered_.load(); }

private:
    void serve();

    QByteArray reply_;
    int masterFd_ = -1;
    // Held open so that the master never sees a hang-up between users of the line.
    int keepSlaveFd_ = -1;
    int stopFds_[2] = {-1, -1};
    QString slavePath_;
    std::atomic<long long> answered_{0};
    std::thread thread_;
};
