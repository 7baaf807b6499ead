#pragma once

#include "event_wait.h"
#include "form1.h"
#include "form_compass.h"
#include "port_map.h"
#include "reading_store.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <memory>

// The program's main window in this process, one of its ports mapped to the robot's end of
// a line. The rigs built on it provide that end: a pseudo-terminal peer (ConsoleRig) or the
// real robot-sim (E2eRig). A rig ends the window before the robot's end, so that the program
// closes its side of the line first.
struct WindowRig {
    // Maps `port` to `device` and shows the main window.
    void open(int port, const QString &device) {
        ports.map(port, device);
        form = std::make_unique<Form1>(ports);
        form->show();
    }

    // Types the port and presses "Start"; the click returns once the greeting and the
    // settings are done.
    void start(const QString &port = QStringLiteral("1")) {
        form->Module1Port->setText(port);
        QTest::mouseClick(form->StartButton, Qt::LeftButton);
    }
    // Presses "Stop" and waits for the link to close.
    bool stopAndWaitIdle(int timeoutMs = 5000) {
        QTest::mouseClick(form->QuitButton, Qt::LeftButton);
        return waitUntil([this] { return form->runState() == RunControl::State::Idle; }, timeoutMs);
    }

    const ReadingStore &store() const { return form->store(); }

    QList<QPushButton *> drivePad() const {
        return {form->ButtonGo, form->ButtonBack, form->ButtonLeft, form->ButtonRight,
                form->ButtonStop};
    }

    // Empty when the window is idle as after a closed link; otherwise what is not.
    QString idleMismatch() const {
        if (form->runState() != RunControl::State::Idle)
            return QStringLiteral("run not idle");
        if (!form->StartButton->isEnabled() || form->QuitButton->isEnabled())
            return QStringLiteral("Start/Stop not back to idle");
        if (form->com1status->isChecked())
            return QStringLiteral("connected box still checked");
        if (form->exchange().connected())
            return QStringLiteral("link still open");
        for (const QPushButton *button : drivePad()) {
            if (button->isEnabled())
                return button->objectName() + QStringLiteral(" still enabled");
        }
        if (form->compass()->isVisible())
            return QStringLiteral("compass window still shown");
        return QString();
    }

    PortMap ports;
    std::unique_ptr<Form1> form;

protected:
    WindowRig() = default;
    ~WindowRig() = default;
    WindowRig(const WindowRig &) = delete;
    WindowRig &operator=(const WindowRig &) = delete;
};

// Readings recorded in the history since its last reset.
inline int readingsRecorded(const ReadingStore &store) {
    int sum = 0;
    for (const auto count : store.dotCount)
        sum += count;
    return sum;
}
