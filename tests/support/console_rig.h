#pragma once

#include "event_wait.h"
#include "pty_peer.h"
#include "window_rig.h"

#include <QTimer>
#include <functional>

// A main window whose port (1 unless told) is the robot's end of a pseudo-terminal. The robot
// greets with `greeting`, answers the sensor query with a fixed reading and everything else "ok".
struct ConsoleRig : WindowRig {
    static constexpr const char *kSensorReply = "i:01 2C FF 38 00 64";

    // The rig's robot past its greeting (bearing 26.57 degrees).
    static QByteArray robotReply(const QByteArray &body) {
        if (body == "[iC0?6]")
            return QByteArray("<") + kSensorReply + ">";
        return "<ok>";
    }

    explicit ConsoleRig(QByteArray greeting = "ok", int port = 1) : greeting(std::move(greeting)) {
        peer.setResponder([this](const QByteArray &body) -> QByteArray {
            if (body == "t")
                return this->greeting.isEmpty() ? QByteArray() : "<" + this->greeting + ">";
            return robotReply(body);
        });
        open(port, peer.slavePath());
    }
    ~ConsoleRig() { form.reset(); } // the peer outlives the window

    QList<QByteArray> commandsSince(int from) const { return peer.commands().mid(from); }

    // Sets "Rate" and presses "Start"; true once the first scan's first command has reached
    // the robot, after the greeting and the two opening settings.
    bool startScanning(const QString &rate = QStringLiteral("20")) {
        form->TextRate->setText(rate);
        start();
        return peer.waitForCommands(4);
    }

    // The drive pad's and the console's commands are sent without waiting for their replies:
    // waits until every one of them has ended (each row of the console log has its result).
    bool waitOperatorCommands(int timeoutMs = 5000) const {
        return waitUntil(
            [this] {
                const ConsoleLog &log = form->consoleLog();
                for (int row = 0; row < log.rowCount(); ++row) {
                    if (log.entry(row).result == ConsoleLog::Result::Waiting)
                        return false;
                }
                return true;
            },
            timeoutMs);
    }

    QByteArray greeting;
    PtyPeer peer;
};
