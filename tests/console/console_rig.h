#pragma once

#include "event_wait.h"
#include "form1.h"
#include "port_map.h"
#include "pty_peer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// A main window whose port (1 unless told) is the robot's end of a pseudo-terminal. The robot
// greets with `greeting`, answers the sensor query with a fixed reading and everything else "ok".
struct ConsoleRig {
    static constexpr const char *kSensorReply = "i:01 2C FF 38 00 64";

    explicit ConsoleRig(QByteArray greeting = "ok", int port = 1) : greeting(std::move(greeting)) {
        peer.setResponder([this](const QByteArray &body) -> QByteArray {
            if (body == "t")
                return this->greeting.isEmpty() ? QByteArray() : "<" + this->greeting + ">";
            if (body == "[iC0?6]")
                return QByteArray("<") + kSensorReply + ">";
            return "<ok>";
        });
        ports.map(port, peer.slavePath());
        form = std::make_unique<Form1>(ports);
        form->show();
    }

    // Types the port and presses "Start"; the click returns once the greeting and the
    // settings are done.
    void start(const QString &port = QStringLiteral("1")) {
        form->Module1Port->setText(port);
        QTest::mouseClick(form->StartButton, Qt::LeftButton);
    }
    // Presses "Stop" and waits for the next scan tick to close the link.
    bool stopAndWaitIdle() {
        QTest::mouseClick(form->QuitButton, Qt::LeftButton);
        return QTest::qWaitFor([this] { return form->runState() == RunControl::State::Idle; });
    }

    QList<QByteArray> commandsSince(int from) const { return peer.commands().mid(from); }

    // The drive pad's and the console's commands are sent without waiting for their replies:
    // waits until every one of them has ended (each row of the console log has its result).
    bool waitOperatorCommands(int timeoutMs = 5000) const {
        return QTest::qWaitFor(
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
    PortMap ports;
    std::unique_ptr<Form1> form;
};
