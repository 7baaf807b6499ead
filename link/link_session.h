#pragma once

#include "link_reconnect.h"

#include <QObject>
#include <QString>
#include <optional>

class CommandExchange;
class PortMap;

// Opening a run's link (greeting and settings) and closing it (stop, closing settings).
class LinkSession : public QObject {
    Q_OBJECT
public:
    // Where the link stands; what the controls show of it is the window's business.
    enum class State {
        Opening,          // the port is being opened
        Open,             // open: the robot is being greeted, or has been
        NotOpened,        // the port did not open, and is not tried again
        WaitingForDevice, // the port did not open, or the line was lost: tried again
        Lost,             // the line was lost, and is not opened again
        Closing,          // the robot is being stopped and given its closing settings
        Idle,             // closed at the end of a run
    };
    Q_ENUM(State)

    LinkSession(CommandExchange &exchange, const PortMap &ports, QObject *parent = nullptr);

    // Opens the port whose number the operator typed, greets the robot and sends the
    // settings of the mode its greeting selects.
    void OpenLink(const QString &portText);
    // Stops the robot, sends the closing settings and closes the port.
    // A wait for a lost device ends here too.
    void CloseLink();
    // Ends an OpenLink under way once its current exchange has returned: no further
    // settings are sent. The link stays open for CloseLink.
    void abandonOpening() { abandonOpening_ = true; }

    // Whether a line lost under an open link is opened again once its device is back, and a
    // port that did not open at the start is tried again until it opens (on by default).
    // Off, a lost line or a port that did not open stays closed until the next start.
    void setReconnect(bool on) { reconnectEnabled_ = on; }
    bool reconnectEnabled() const { return reconnectEnabled_; }
    // The line was lost, or the port did not open at the start, and its device is being
    // waited for.
    bool waitingForDevice() const { return reconnect_.waiting(); }
    LinkReconnect &reconnect() { return reconnect_; }

    // The port number in the "Port" box: the locale number rounded down, 1 to 40.
    static std::optional<int> portNumber(const QString &portText);

    bool testMode() const { return testMode_; }
    // While the link is open and greeted: how its status begins ("Connected to /dev/ttyS0
    // (115200 8N1)", "Test mode: connected to …"); empty otherwise.
    QString connectedTo() const;
    // True while CloseLink is stopping the robot; operator commands are refused meanwhile
    // so that nothing can set the robot driving after its stop.
    bool closing() const { return closing_; }
    // The last run's closing "s" went unanswered (or never left the program): nobody knows
    // whether the robot stopped. Cleared by the next closing whose stop is answered.
    bool robotMayBeDriving() const { return robotMayBeDriving_; }
    // How long the closing sequence's bytes may take to leave for the robot before the port
    // closes: longer than any the line carries in the time, and short enough that the
    // closing fits in a signal's grace.
    static constexpr int kDrainMs = 1000;

    // The opening and closing settings of each mode, in the order they are sent.
    static QStringList openingSettings(bool testMode);
    static QStringList closingSettings(bool testMode);
    // A greeting reply selects test mode when it begins with exactly "test".
    static bool isTestGreeting(const QString &reply);

signals:
    // The link's state changed, or its reason did. reason: for Open how it is open ("Port 1
    // is open on /dev/ttyS0"); otherwise why it is not, in plain words, or empty.
    void stateChanged(LinkSession::State state, const QString &reason);
    // The link's state in words ("Opening /dev/ttyS0…", "Connected to …", "Idle").
    void linkStatus(const QString &text);
    // Something went wrong, in plain words; it stays shown until the next start.
    void linkFailure(const QString &text);

private:
    // What OpenLink does once the port is open, and a reconnection as well: the "connected"
    // box, the drive pad, the greeting and the settings of the mode it selects.
    void greetOpenedLink();
    void onLinkLost(const QString &reason);
    // The wait for a lost device, in the status line and the "connected" box's tooltip.
    void showWaiting(const QString &text);
    void onReopened();

    CommandExchange &exchange_;
    const PortMap &ports_;
    bool testMode_ = false;
    bool closing_ = false;
    bool robotMayBeDriving_ = false;
    bool reconnectEnabled_ = true;
    LinkReconnect reconnect_;
    int port_ = 0;
    QString device_; // what the last OpenLink opened, or tried to
    bool abandonOpening_ = false;
    QString statusText_;
    bool firstOpenAwaited_ = false; // the port did not open at the start and is tried again
    QString connectedTo_;           // set once the greeting has been answered or has timed out
};
