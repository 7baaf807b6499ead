/*
 * Holds the texts of a status line and emits changed() when one of them changes. Command outcomes
 * and scans are noted as they happen, and sample() turns them into the silence and scan rate
 * texts. The caller passes in the times, which must be milliseconds of one clock because they are
 * subtracted from each other.
 */
#include "status_model.h"

#include "command_exchange.h"

#include <QStringList>
#include <cmath>

StatusModel::StatusModel(QObject *parent) : QObject(parent), link_(tr("Idle")) {
    messageTimer_.setSingleShot(true);
    messageTimer_.setInterval(kMessageMs);
    connect(&messageTimer_, &QTimer::timeout, this, [this] { setMessage(QString()); });
}

void StatusModel::setLinkStatus(const QString &text) {
    // A new state of the link says more than the silence of the one before.
    if (text == link_ && silent_.isEmpty())
        return;
    // Both fields are set directly rather than through update(), so listeners get one signal.
    // silentSince_ stays, so a later sample() can bring the silence text back.
    link_ = text;
    silent_.clear();
    emit changed();
}

void StatusModel::setFailure(const QString &text) {
    update(failure_, text);
}

void StatusModel::setNotice(const QString &text) {
    update(notice_, text);
}

void StatusModel::exchangeEnded(bool answered, qint64 nowMs) {
    if (answered) {
        silentSince_.reset();
        // Clears the text at once instead of leaving it until the next sample().
        setSilent(QString());
    } else if (!silentSince_) {
        // The robot fell silent when the unanswered command went out.
        silentSince_ = nowMs - CommandExchange::kReplyTimeMs;
    }
}

void StatusModel::setSilent(const QString &text) {
    update(silent_, text);
}

QString StatusModel::noticeText() const {
    QStringList notices;
    if (!notice_.isEmpty())
        notices.append(notice_);
    if (closeRefused_)
        notices.append(tr("The run is stopped: close the window again to quit"));
    return notices.join(QStringLiteral("; "));
}

void StatusModel::closeRefused() {
    if (closeRefused_)
        return;
    closeRefused_ = true;
    emit changed();
}

void StatusModel::pictureSaved(const QString &path) {
    setMessage(tr("Picture saved to %1").arg(path));
}

void StatusModel::recordingStarted(const QString &path) {
    setMessage(tr("Recording every scan into %1").arg(path));
}

void StatusModel::recordingEnded(const QString &path) {
    setMessage(tr("Recording ended: %1").arg(path));
}

void StatusModel::steeringStopped(const QString &why) {
    setMessage(tr("Steering stopped: %1").arg(why));
}

void StatusModel::setMessage(const QString &text) {
    // An empty text clears the message without restarting the timer. Repeating the same text emits
    // nothing but still extends its display time.
    if (!text.isEmpty())
        messageTimer_.start();
    update(message_, text);
}

void StatusModel::startPressed() {
    if (closeRefused_) {
        closeRefused_ = false;
        emit changed();
    }
    setFailure(QString());
}

void StatusModel::runStarted(qint64 nowMs) {
    running_ = true;
    sampleStart_ = nowMs;
    scans_ = 0;
    readings_ = 0;
    silentSince_.reset();
    setSilent(QString());
    setRunText(QString());
}

void StatusModel::scanFinished(bool reading) {
    if (!running_)
        return;
    ++scans_;
    if (reading)
        ++readings_;
}

void StatusModel::sample(qint64 nowMs, const QString &connectedTo) {
    if (!running_)
        return;
    const qint64 silence = silentSince_ ? nowMs - *silentSince_ : 0;
    // Whole seconds, rounded down: 2700 ms shows as 2 s, and below 1000 ms nothing is shown.
    if (!connectedTo.isEmpty() && silence >= 1000)
        setSilent(tr("%1: no answer for %2 s").arg(connectedTo).arg(silence / 1000));
    else
        setSilent(QString());
    const qint64 elapsed = nowMs - sampleStart_;
    // Avoids dividing by zero; the counts are kept for the next sample.
    if (elapsed <= 0)
        return;
    const double perSecond = scans_ * 1000.0 / static_cast<double>(elapsed);
    QString text = tr("%1 scans/s").arg(perSecond, 0, 'f', 1);
    if (scans_ > 0) {
        // With 9 scans and 7 readings in 1200 ms, the text gives 7.5 scans/s and 78%.
        const long share = std::lround(100.0 * readings_ / scans_);
        text += tr(", %1% with a reading").arg(share);
    }
    // Each sample covers only the time since the one before.
    sampleStart_ = nowMs;
    scans_ = 0;
    readings_ = 0;
    setRunText(text);
}

void StatusModel::runEnded() {
    // From here scanFinished() and sample() do nothing until runStarted().
    running_ = false;
    silentSince_.reset();
    setSilent(QString());
    setRunText(QString());
}

void StatusModel::setRunText(const QString &text) {
    update(run_, text);
}

void StatusModel::update(QString &field, const QString &text) {
    if (text == field)
        return;
    field = text;
    emit changed();
}
