/*
 * Counts the scans of a run and turns them into text one interval at a time, announcing a text
 * only when it differs from the one held. runStarted() opens the first interval, scanFinished()
 * counts into it, and sample() closes it and opens the next.
 */
#include "status_model.h"

#include <cmath>

StatusModel::StatusModel(QObject *parent) : QObject(parent), link_(tr("Idle")) {}

void StatusModel::setLinkStatus(const QString &text) {
    if (text == link_)
        return;
    link_ = text;
    emit changed();
}

void StatusModel::setFailure(const QString &text) {
    if (text == failure_)
        return;
    failure_ = text;
    emit changed();
}

void StatusModel::startPressed() {
    setFailure(QString());
}

void StatusModel::runStarted(qint64 nowMs) {
    running_ = true;
    sampleStart_ = nowMs;
    scans_ = 0;
    readings_ = 0;
    setRunText(QString());
}

void StatusModel::scanFinished(bool reading) {
    if (!running_)
        return;
    ++scans_;
    if (reading)
        ++readings_;
}

void StatusModel::sample(qint64 nowMs) {
    if (!running_)
        return;
    const qint64 elapsed = nowMs - sampleStart_;
    // No time has passed, so there is no rate to divide out; the counts stay for the next sample.
    if (elapsed <= 0)
        return;
    // Uses the time really elapsed, so a late call does not distort the rate: 25 scans in 1250 ms
    // are 20.0 scans/s, and 20 readings among them are 80%.
    const double perSecond = scans_ * 1000.0 / static_cast<double>(elapsed);
    QString text = tr("%1 scans/s").arg(perSecond, 0, 'f', 1);
    if (scans_ > 0) {
        const long share = std::lround(100.0 * readings_ / scans_);
        text += tr(", %1% with a reading").arg(share);
    }
    sampleStart_ = nowMs;
    scans_ = 0;
    readings_ = 0;
    setRunText(text);
}

void StatusModel::runEnded() {
    running_ = false;
    setRunText(QString());
}

void StatusModel::setRunText(const QString &text) {
    if (text == run_)
        return;
    run_ = text;
    emit changed();
}
