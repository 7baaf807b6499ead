#include "calibration_in_use.h"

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

CalibrationInUse::CalibrationInUse(const ReadingStore &store, CompassOffsets &offsets,
                                   std::function<void()> clearHistory,
                                   std::function<QString()> device)
    : store_(store), offsets_(offsets), clearHistory_(std::move(clearHistory)),
      device_(std::move(device)) {
    // Offsets typed into a box or moved by a click are the calibration in use too.
    connect(&offsets_, &CompassOffsets::changed, this, [this] {
        if (!correcting_)
            emit changed();
    });
}

CalibrationInUse::~CalibrationInUse() = default;

void CalibrationInUse::readingTaken() {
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

void CalibrationInUse::historyCleared() {
    if (correcting_)
        return;
    samples_.clearDegrees();
    binning_.reset();
}

std::optional<VectorCorrection> CalibrationInUse::vectorCorrection() const {
    if (!softIron_)
        return std::nullopt;
    return VectorCorrection{softIron_->xx, softIron_->xy, softIron_->yx, softIron_->yy};
}

std::vector<calib::Point> CalibrationInUse::points() const {
    return samples_.points();
}

QString CalibrationInUse::offsetXText() const {
    return offsets_.text(CompassOffsets::Axis::X);
}

QString CalibrationInUse::offsetYText() const {
    return offsets_.text(CompassOffsets::Axis::Y);
}

std::optional<calib::Point> CalibrationInUse::offsets() const {
    const auto x = offsets_.value(CompassOffsets::Axis::X);
    const auto y = offsets_.value(CompassOffsets::Axis::Y);
    if (!x || !y)
        return std::nullopt;
    return calib::Point{*x, *y};
}

CalibrationInUse::State CalibrationInUse::state() const {
    return {offsetXText(), offsetYText(), softIron_};
}

std::optional<CalibrationInUse::Binning> CalibrationInUse::binningOf(const State &s) {
    const auto x = numtext::readNumber(s.x);
    const auto y = numtext::readNumber(s.y);
    if (!x || !y)
        return std::nullopt;
    return Binning{*x, *y, s.softIron};
}

void CalibrationInUse::restore(const State &s) {
    // The history starts afresh, as after a click. The samples are raw readings, which a new
    // correction leaves as they were: they stay, and later readings are binned as they were.
    // Cleared, the fit would fall back on a few recent readings, which a robot standing
    // still then fills with readings at one heading: the count jumps and the centre drifts.
    if (!binning_) {
        binning_ = binningOf(state());
        if (!binning_)
            samples_.clearDegrees(); // offsets that were no numbers binned nothing
    }
    correcting_ = true;
    offsets_.write(s.x, s.y);
    softIron_ = s.softIron;
    if (clearHistory_)
        clearHistory_();
    correcting_ = false;
    emit changed();
}

void CalibrationInUse::setOffsets(calib::Point offset) {
    State next = state();
    undo_.push_back(next);
    next.x = offsetText(offset.x);
    next.y = offsetText(offset.y);
    restore(next);
}

void CalibrationInUse::setSoftIron(std::optional<calib::Matrix2> matrix) {
    State next = state();
    undo_.push_back(next);
    next.softIron = matrix;
    restore(next);
}

void CalibrationInUse::applyRecord(const calib::CalibrationRecord &record) {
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

void CalibrationInUse::setLearned(const std::optional<calib::LearnedRobot> &learned) {
    learned_ = learned;
    emit learnedChanged();
    emit changed(); // published with the calibration
}

calib::CalibrationRecord
CalibrationInUse::record(const std::optional<calib::Report> &figures) const {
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

void CalibrationInUse::undo() {
    if (undo_.empty())
        return;
    const State before = undo_.back();
    undo_.pop_back();
    restore(before);
}
