/*
 * Holds back Qt's messages while QApplication is being made, and replaces its fatal one with a
 * single line and an exit status. The constructor prepares that line and installs holdMessage();
 * release() restores the previous handler and replays the list. A Qt message handler is a plain
 * function, so the state it shares with the guard is file-wide and serves one guard at a time.
 */
#include "display_guard.h"

#include <QList>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

struct HeldMessage {
    QtMsgType type;
    // A copy, because the context's pointer need not outlive the handler call.
    QByteArray category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> held;
QString noDisplayLine;

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg) {
        // Only the platform's failure can be fatal while QApplication is being made.
        std::fprintf(stderr, "%s\n", qPrintable(noDisplayLine));
        // _Exit() does not flush stdio and runs no destructors, so the line is flushed by hand.
        std::fflush(stderr);
        std::_Exit(DisplayGuard::kNoDisplayExit);
    }
    held.append({type, QByteArray(context.category ? context.category : ""), text});
}

QString platformAskedFor(const QStringList &arguments) {
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-platform") ||
            arguments.at(i) == QLatin1String("--platform"))
            return arguments.at(i + 1);
    }
    // The command line goes first; the environment counts when it names no platform.
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

} // namespace

DisplayGuard::DisplayGuard(const QStringList &arguments) : active_(true) {
    // Built before the handler goes in, so that holdMessage() has its text ready whenever the
    // fatal message comes.
    noDisplayLine = noDisplayText(platformAskedFor(arguments), qEnvironmentVariable("DISPLAY"),
                                  qEnvironmentVariable("WAYLAND_DISPLAY"));
    held.clear();
    previousHandler = qInstallMessageHandler(holdMessage);
}

void DisplayGuard::release() {
    // The destructor calls release() too; the flag makes that second call do nothing.
    if (!active_)
        return;
    active_ = false;
    // Restored before the replay, or messages logged meanwhile would be held again.
    qInstallMessageHandler(previousHandler);
    const QList<HeldMessage> messages = std::move(held);
    held.clear();
    for (const HeldMessage &message : messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        previousHandler(message.type, context, message.text);
    }
}

QString DisplayGuard::noDisplayText(const QString &platform, const QString &display,
                                    const QString &waylandDisplay) {
    QString why;
    if (!platform.isEmpty())
        why = QStringLiteral("Qt's platform \"%1\" did not start").arg(platform);
    else if (!display.isEmpty())
        why = QStringLiteral("DISPLAY %1 cannot be reached").arg(display);
    else if (!waylandDisplay.isEmpty())
        why = QStringLiteral("WAYLAND_DISPLAY %1 cannot be reached").arg(waylandDisplay);
    else
        why = QStringLiteral("DISPLAY is not set");
    return QStringLiteral("robot-compass: there is no display for the windows (%1); without one, "
                          "robot-compass --help, --version and --list-ports work, and so does "
                          "robot-sim")
        .arg(why);
}
