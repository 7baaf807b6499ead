#include "link_session.h"

#include "command_exchange.h"
#include "drive_body.h"
#include "failure_text.h"
#include "number_text.h"
#include "port_map.h"

#include <QStringList>
#include <cmath>

namespace {

// The line settings, as the status line names them.
const char *const kLineSettings = "115200 8N1";

} // namespace

LinkSession::LinkSession(CommandExchange &exchange, const PortMap &ports, QObject *parent)
    : QObject(parent), exchange_(exchange), ports_(ports), reconnect_(exchange) {
    connect(&exchange_, &CommandExchange::linkLost, this, &LinkSession::onLinkLost);
    connect(&reconnect_, &LinkReconnect::reopened, this, &LinkSession::onReopened);
    connect(&reconnect_, &LinkReconnect::statusChanged, this, &LinkSession::showWaiting);
}

std::optional<int> LinkSession::portNumber(const QString &portText) {
    const std::optional<double> value = numtext::readNumber(portText);
    if (!value)
        return std::nullopt;
    const double port = std::floor(*value);
    if (port < PortMap::kFirstPort || port > PortMap::kLastPort)
        return std::nullopt;
    return static_cast<int>(port);
}

QStringList LinkSession::openingSettings(bool testMode) {
    if (testMode)
        return {".rT=10", ".rI=10", ".qX=2", ".qT=10"};
    return {".rT=3", ".r+=5"};
}

QStringList LinkSession::closingSettings(bool testMode) {
    if (testMode)
        return {".rT=10", ".rI=10", ".qX=2", ".qT=10"};
    return {".rT=3", ".r+=2"};
}

bool LinkSession::isTestGreeting(const QString &reply) {
    return reply.startsWith(QLatin1String("test"), Qt::CaseSensitive);
}

void LinkSession::OpenLink(const QString &portText) {
    reconnect_.cancel();
    reconnect_.forget();
    firstOpenAwaited_ = false;
    connectedTo_.clear();
    abandonOpening_ = false;
    if (exchange_.connected())
        exchange_.closePort();

    const std::optional<int> port = portNumber(portText);
    if (!port) {
        emit linkStatus(tr("Not connected: \"Port\" holds no port number from %1 to %2")
                            .arg(PortMap::kFirstPort)
                            .arg(PortMap::kLastPort));
        return;
    }

    port_ = *port;
    device_ = ports_.deviceFor(*port);
    emit stateChanged(State::Opening, QString());
    emit linkStatus(tr("Opening %1…").arg(device_));
    if (!exchange_.openPort(device_)) {
        const OpenFailure failure = exchange_.portFailure();
        const DeviceFacts facts = DeviceFacts::of(device_);
        statusText_ = failure == OpenFailure::InUse
                          ? failuretext::inUse(port_, device_, exchange_.portHolder())
                          : failuretext::openFailed(device_, failure, exchange_.portError(), facts);
        // A device yet to be plugged in, or held by another program, may open later, as a
        // lost one may come back; one that is no serial port stays what it is.
        const bool notSerial =
            failure == OpenFailure::NotSerial || (facts.exists && !facts.isCharDevice);
        firstOpenAwaited_ = reconnectEnabled_ && !notSerial;
        // "Start" is disabled during the run: only "Stop" gives it back.
        statusText_ += firstOpenAwaited_
                           ? tr(". Trying again every half second: the run begins by itself "
                                "once the port opens")
                           : tr(". To try again, press \"Stop\", then \"Start\"");
        emit stateChanged(firstOpenAwaited_ ? State::WaitingForDevice : State::NotOpened,
                          statusText_);
        if (firstOpenAwaited_) {
            reconnect_.start(device_);
            emit linkStatus(tr("Waiting for %1 to open…").arg(device_));
        } else {
            emit linkStatus(tr("Not connected: %1 did not open").arg(device_));
        }
        emit linkFailure(statusText_);
        return;
    }
    reconnect_.deviceOpened(device_);
    greetOpenedLink();
}

QString LinkSession::connectedTo() const {
    return closing_ || !exchange_.connected() ? QString() : connectedTo_;
}

void LinkSession::greetOpenedLink() {
    statusText_ = QStringLiteral("Port %1 is open on %2").arg(port_).arg(device_);
    emit stateChanged(State::Open, statusText_);
    emit linkStatus(tr("Greeting the robot…"));
    const ExchangeOutcome greeting = exchange_.SendCommand(QStringLiteral("t"), CommandKind::Link);
    const QString connectedTo =
        tr("Connected to %1 (%2)").arg(device_, QLatin1String(kLineSettings));
    if (greeting == ExchangeOutcome::TimedOut) {
        connectedTo_ = connectedTo;
        emit linkStatus(tr("%1: no answer to the greeting").arg(connectedTo));
    }
    if (greeting != ExchangeOutcome::Replied) {
        if (ExchangeObserver *observer = exchange_.observer())
            observer->linkEvent(ExchangeObserver::LinkEvent::Greeting,
                                QStringLiteral("unanswered: no settings sent"));
        return;
    }
    const QString answered = tr("robot answered \"%1\"").arg(exchange_.reply());
    emit linkStatus(tr("%1: %2").arg(connectedTo, answered));
    // Known even when the opening is abandoned: the closing settings follow this mode.
    testMode_ = isTestGreeting(exchange_.reply());
    connectedTo_ =
        testMode_ ? tr("Test mode: connected to %1 (%2)").arg(device_, QLatin1String(kLineSettings))
                  : connectedTo;
    if (ExchangeObserver *observer = exchange_.observer())
        observer->linkEvent(ExchangeObserver::LinkEvent::Greeting,
                            testMode_ ? QStringLiteral("test mode")
                                      : QStringLiteral("normal mode"));
    for (const QString &body : openingSettings(testMode_)) {
        if (abandonOpening_ ||
            exchange_.SendCommand(body, CommandKind::Link) == ExchangeOutcome::Aborted)
            return;
    }
    if (testMode_ && exchange_.connected())
        emit linkStatus(tr("%1, %2").arg(connectedTo_, answered));
}

void LinkSession::CloseLink() {
    // A device that is not there cannot be told anything: the run just ends.
    reconnect_.cancel();
    firstOpenAwaited_ = false;
    bool stopAnswered = true; // with no link open there is nothing to stop
    if (exchange_.connected()) {
        closing_ = true;
        emit stateChanged(State::Closing, QString());
        emit linkStatus(tr("Stopping: sending the closing settings…"));
        // Everything is sent even if the program is quitting meanwhile: the robot must stop.
        // The sequence goes ahead of whatever is queued and drops queued drive commands.
        stopAnswered = exchange_.SendCommand(drivebody::stop(), CommandKind::Closing) ==
                       ExchangeOutcome::Replied;
        for (const QString &body : closingSettings(testMode_))
            exchange_.SendCommand(body, CommandKind::Closing);
        // Bytes still in the program or the device when the port closes would go with it.
        exchange_.drain(kDrainMs);
        exchange_.closePort();
        robotMayBeDriving_ = !stopAnswered;
        closing_ = false;
        statusText_.clear();
        if (!stopAnswered)
            statusText_ = tr("The robot did not answer the stop (\"s\"): it may still be "
                             "driving. Check it; \"Start\" and the drive pad's \"Stop\" send "
                             "the stop again.");
    }
    // A loss or an open failure stays explained until the next start.
    emit stateChanged(State::Idle, statusText_);
    if (stopAnswered) {
        emit linkStatus(tr("Idle"));
        return;
    }
    // Not "Idle": nobody knows whether the robot stopped.
    emit linkStatus(tr("Port closed; the robot did not answer the stop"));
    emit linkFailure(statusText_);
}

void LinkSession::onLinkLost(const QString &reason) {
    statusText_ = failuretext::lineLost(reason);
    // A loss while closing needs no new link: the run is ending anyway.
    if (!reconnectEnabled_ || closing_) {
        emit stateChanged(State::Lost, statusText_);
        emit linkFailure(statusText_);
        emit linkStatus(tr("Line lost: %1").arg(reason));
        return;
    }
    emit linkFailure(statusText_);
    reconnect_.start(device_);
    showWaiting(reconnect_.statusText());
}

void LinkSession::showWaiting(const QString &text) {
    emit stateChanged(State::WaitingForDevice, statusText_ + QStringLiteral(". ") + text);
    emit linkStatus(text);
}

void LinkSession::onReopened() {
    if (firstOpenAwaited_) {
        // The port "Start" could not open has opened: the run begins as "Start" begins it,
        // and the failure no longer holds.
        firstOpenAwaited_ = false;
        statusText_.clear();
        emit linkFailure(QString());
        greetOpenedLink();
        return;
    }
    // A robot whose own end of the line stayed powered may still be driving at the speeds
    // it last got, while the drive pad here comes back as if it were stopped: stop it first,
    // before the pad is enabled, so that no new drive command can come before the stop.
    emit linkStatus(tr("%1 is back: stopping the robot…").arg(device_));
    exchange_.SendCommand(drivebody::stop(), CommandKind::Stop);
    if (!exchange_.connected())
        return; // gone again: the loss has started a new wait
    // The exchange dropped every command at the loss, so nothing sent before it is replayed:
    // the robot hears the greeting and the settings as at a start, and then only new commands.
    greetOpenedLink();
}
