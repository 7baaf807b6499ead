#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A robot on the master side of a pseudo-terminal, served by its own thread so that its
// answers never wait for the program's event loop. It answers at once, or as a serial line
// of the given speed would deliver the exchange: the reply's last byte arrives when the
// command's and the reply's bytes have all had their time on the wire. The wait sleeps with
// clock_nanosleep until shortly before that moment and spins the rest, as a sleep alone
// wakes tens of microseconds late here; lateness() tells how close it came.
class ThreadedPeer {
public:
    // The reply bytes for one command body (the text inside the outermost brackets). Runs on
    // the peer's thread.
    using Responder = std::function<QByteArray(const QByteArray &body)>;

    // byteSeconds 0: answer at once.
    explicit ThreadedPeer(Responder responder, double byteSeconds = 0);
    // Answers every command with the same bytes, at once.
    explicit ThreadedPeer(const QByteArray &reply);
    ~ThreadedPeer();
    ThreadedPeer(const ThreadedPeer &) = delete;
    ThreadedPeer &operator=(const ThreadedPeer &) = delete;

    bool isValid() const { return masterFd_ >= 0; }
    QString slavePath() const { return slavePath_; }
    long long commandsAnswered() const { return answered_.load(); }
    // CPU seconds the peer's own thread has used (its spins included): what to take off the
    // process's figure to leave the program's.
    double cpuSeconds() const;
    // With a line speed: how late each timed reply went out so far, seconds.
    std::vector<double> lateness() const;

private:
    void serve();
    void answer(const QByteArray &body);

    Responder responder_;
    double byteSeconds_;
    int masterFd_ = -1;
    // Held open so that the master never sees a hang-up between users of the line.
    int keepSlaveFd_ = -1;
    int stopFds_[2] = {-1, -1};
    QString slavePath_;
    std::atomic<long long> answered_{0};
    mutable std::mutex latenessLock_;
    std::vector<double> lateness_;
    std::thread thread_;
};
