#pragma once

#include <QStringList>
#include <QtGlobal>

// Guards the start of the window system. Without a display Qt's platform plugin cannot
// start, and QApplication then ends the process with abort() (exit status 134) after
// several lines about "Reinstalling the application". While a guard lives, the toolkit's
// messages are held back; should the platform fail, the program instead says in one line
// that there is no display and what works without one, and exits with status 2. Once the
// QApplication stands, release() hands the held messages on as they came.
//
// Asking Qt itself is the only reliable test: DISPLAY may be set and unreachable (a stale
// SSH forwarding), or unset while -platform offscreen or QT_QPA_PLATFORM needs none.
class DisplayGuard {
public:
    // arguments: the program's command line (for -platform).
    explicit DisplayGuard(const QStringList &arguments);
    ~DisplayGuard() { release(); }
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;

    void release();

    static constexpr int kNoDisplayExit = 2;
    // The line said when the platform fails, for the platform asked for (empty: Qt's
    // default) and the display variables as set.
    static QString noDisplayText(const QString &platform, const QString &display,
                                 const QString &waylandDisplay);

private:
    bool active_ = false;
};
