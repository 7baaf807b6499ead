#include "calibration_control.h"

#include "calibration_window.h"
#include "compass_host.h"
#include "compass_offsets.h"
#include "number_text.h"
#include "reading_store.h"
#include "vector_math.h"

#include <cmath>

namespace {

// Hundredths of a sensor unit: far below the sensor's resolution, and short enough to read
// in the offset boxes.
QString offsetText(double value) {
    return numtext::formatDouble15(std::nearbyint(value * 100) / 100 + 0.0);
}

} // namespace

CalibrationControl::CalibrationControl(const ReadingStore &store, CompassOffsets &offsets,
                                       CompassHost &host, std::function<QString()> device)
    : store_(store), offsets_(offsets), host_(host), device_(std::move(device)) {}

CalibrationControl::~CalibrationControl() = default;

void CalibrationControl::readingTaken() {
    if (sampleGate_ && !sampleGate_())
        return;
    double bearing = store_.vecAngle;
    if (binning_) {
        // As the scan corrects: the sums in single precision, the matrix in double.
        float x = static_cast<float>(binning_->x + static_cast<double>(store_.rawX));
        float y = static_cast<float>(binning_->y + static_cast<double>(store_.rawY));
        if (const auto &m = binning_->matrix) {
            const float cx = static_cast<float>(m->xx * x + m->xy * y);
            const float cy = static_cast<float>(m->yx * x + m->yy * y);
            x = cx, y = cy;
        }
        bearing = VectorBearing(x, y);
    }
    float rawX = store_.rawX, rawY = store_.rawY;
    if (const std::optional<calib::Point> shift = motorShift_ ? motorShift_() : std::nullopt) {
        rawX -= static_cast<float>(shift->x);
        rawY -= static_cast<float>(shift->y);
    }
    samples_.addReading(rawX, rawY, bearing);
}

void CalibrationControl::historyCleared() {
    if (correcting_)
        return;
    samples_.clearDegrees();
    binning_.reset();
}

std::optional<VectorCorrection> CalibrationControl::vectorCorrection() const {
    if (!softIron_)
        return std::nullopt;
    return VectorCorrection{softIron_->xx, softIron_->xy, softIron_->yx, softIron_->yy};
}

std::vector<calib::Point> CalibrationControl::points() const {
    return samples_.points();
}

QString CalibrationControl::offsetXText() const {
    return offsets_.text(CompassOffsets::Axis::X);
}

QString CalibrationControl::offsetYText() const {
    return offsets_.text(CompassOffsets::Axis::Y);
}

std::optional<calib::Point> CalibrationControl::offsets() const {
    const auto x = offsets_.value(CompassOffsets::Axis::X);
    const auto y = offsets_.value(CompassOffsets::Axis::Y);
    if (!x || !y)
        return std::nullopt;
    return calib::Point{*x, *y};
}

CalibrationControl::State CalibrationControl::state() const {
    return {offsetXText(), offsetYText(), softIron_};
}

std::optional<CalibrationControl::Binning> CalibrationControl::binningOf(const State &s) {
    const auto x = numtext::readNumber(s.x);
    const auto y = numtext::readNumber(s.y);
    if (!x || !y)
        return std::nullopt;
    return Binning{*x, *y, s.softIron};
}

void CalibrationControl::restore(const State &s) {
    // The history starts afresh, as after a click. The samples are raw readings, which a new
    // correction leaves as they were: they stay, and later readings are binned as they were.
    // Cleared, the fit would fall back on a few recent readings, which a robot standing
    // still then fills with readings at one heading: the count jumps and the centre drifts.
    if (!binning_) {
        binning_ = binningOf(state());
        if (!binning_)
            samples_.clearDegrees(); // offsets that were no numbers binned nothing
    }
    offsets_.write(s.x, s.y);
    softIron_ = s.softIron;
    correcting_ = true;
    host_.InitDots();
    correcting_ = false;
    emit changed();
}

void CalibrationControl::setOffsets(calib::Point offset) {
    State next = state();
    undo_.push_back(next);
    next.x = offsetText(offset.x);
    next.y = offsetText(offset.y);
    restore(next);
}

void CalibrationControl::setSoftIron(std::optional<calib::Matrix2> matrix) {
    State next = state();
    undo_.push_back(next);
    next.softIron = matrix;
    restore(next);
}

void CalibrationControl::applyRecord(const calib::CalibrationRecord &record) {
    undo_.push_back(state());
    State next;
    next.x = offsetText(record.offset.x);
    next.y = offsetText(record.offset.y);
    if (record.softIronOn)
        next.softIron = record.softIron;
    if (record.learned) {
        learned_ = record.learned;
        emit learnedChanged();
    }
    restore(next);
}

void CalibrationControl::setLearned(const std::optional<calib::LearnedRobot> &learned) {
    learned_ = learned;
    emit learnedChanged();
    emit changed(); // published with the calibration
}

calib::CalibrationRecord
CalibrationControl::record(const std::optional<calib::Report> &figures) const {
    calib::CalibrationRecord r;
    if (const auto o = offsets())
        r.offset = *o;
    if (softIron_) {
        r.softIron = *softIron_;
        r.softIronOn = true;
    } else if (figures && figures->ellipse) {
        r.softIron = figures->ellipse->toCircle(); // kept, for switching on later
    }
    r.made = QDateTime::currentDateTimeUtc();
    r.device = device();
    r.figures = figures;
    r.learned = learned_;
    return r;
}

void CalibrationControl::undo() {
    if (undo_.empty())
        return;
    const State before = undo_.back();
    undo_.pop_back();
    restore(before);
}

void CalibrationControl::showWindow() {
    if (!window_) {
        window_ = std::make_unique<CalibrationWindow>(*this);
        emit windowCreated(window_.get());
        if (placer_) {
            window_->sizeToContent();
            placer_(window_.get());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CalibrationControl::closeWindow() {
    if (window_)
        window_->close();
}
