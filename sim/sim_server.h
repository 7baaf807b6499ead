#pragma once

#include "byte_pacer.h"
#include "command_framer.h"
#include "line_noise.h"
#include "robot_protocol.h"

#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <optional>

class PtyEndpoint;
class PreciseAlarm;

struct ServeOptions {
    bool silent = false;
    bool baudPace = false;
    bool garbage = false;
    bool trace = false;
    int replyDelayMs = 0;
    std::uint32_t noiseSeed = 1;
};

// Connects the terminal to the protocol: frames commands, answers them, and applies the
// requested faults (silence, delay, line pacing, junk between replies) with one timer.
class SimServer : public QObject {
    Q_OBJECT
public:
    SimServer(PtyEndpoint &line, RobotProtocol &protocol, const ServeOptions &options,
              QObject *parent = nullptr);

private:
    struct DelayedReply {
        // On the scale of nowNs(), nanoseconds since the constructor started clock_.
        qint64 dueNs;
        QByteArray frame;
    };

    qint64 nowNs() const { return clock_.nsecsElapsed(); }
    void onReceived(const QByteArray &bytes);
    void onHostClosed();
    void process(const QByteArray &bytes);
    void release(const QByteArray &frame);
    void pump();
    void schedule();
    void trace(const char *event, const QByteArray &text) const;

    PtyEndpoint &line_;
    RobotProtocol &protocol_;
    ServeOptions options_;
    QElapsedTimer clock_;
    CommandFramer framer_;
    LineNoise noise_;
    bool truthTraced_ = false; // the robot's make-up goes first in the trace
    BytePacer inbound_;
    BytePacer outbound_;
    // Earliest due first: pump() looks only at the front.
    std::deque<DelayedReply> delayed_;
    PreciseAlarm *alarm_ = nullptr;
};
