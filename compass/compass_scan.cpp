#include "compass_scan.h"

#include "command_exchange.h"
#include "compass_offsets.h"
#include "reading_store.h"
#include "sensor_reply.h"
#include "vector_math.h"

#include <cmath>

namespace {

const QString kSelectCommand = QStringLiteral("[iC0=2]");
const QString kReadCommand = QStringLiteral("[iC0?6]");

// offset + raw in single precision, or nothing when there is no offset or the sum would
// not be a finite single.
std::optional<float> corrected(std::optional<double> offset, float raw) {
    if (!offset)
        return std::nullopt;
    const float sum = static_cast<float>(*offset + static_cast<double>(raw));
    if (!std::isfinite(sum))
        return std::nullopt;
    return sum;
}

} // namespace

CompassScan::CompassScan(CommandExchange &link, ReadingStore &store, const CompassOffsets &offsets,
                         const ScanInputs &inputs)
    : link_(link), store_(store), offsets_(offsets), inputs_(inputs) {}

CompassScan::Result CompassScan::ScanCompass(bool running) {
    if (!link_.connected() || !running)
        return Result::NotRun;
    if (link_.SendCommand(kSelectCommand, CommandKind::Scan) == ExchangeOutcome::Aborted)
        return Result::Aborted;
    // The run was stopped and the link closed while the first command waited: this scan
    // has nothing more to ask, and the last reading stands, as after any run.
    if (!link_.connected())
        return Result::NotRun;
    // A reply in time that is no sensor reply is no reading either, and not ok.
    std::optional<SensorFields> fields;
    const auto isSensorReply = [&fields](const QString &reply) {
        fields = decodeSensorReply(reply);
        return fields.has_value();
    };
    const ExchangeOutcome outcome =
        link_.SendCommand(kReadCommand, CommandKind::Scan, isSensorReply);
    if (outcome == ExchangeOutcome::Aborted)
        return Result::Aborted;
    if (!fields) {
        store_.haveReading = false;
        if (observer_)
            observer_->scanDone(ScanValues{});
        return Result::NoReading;
    }
    // The offsets are whatever they are now, after the waits.
    const ScanValues values = applyReading(store_, *fields, offsets_.value(CompassOffsets::Axis::X),
                                           offsets_.value(CompassOffsets::Axis::Y),
                                           inputs_.showRaw(), inputs_.vectorCorrection());
    if (observer_)
        observer_->scanDone(values);
    return Result::Reading;
}

ScanValues CompassScan::applyReading(ReadingStore &store, const SensorFields &fields,
                                     std::optional<double> offsetX, std::optional<double> offsetY,
                                     bool showRaw,
                                     const std::optional<VectorCorrection> &correction) {
    ScanValues values;
    values.reading = true;
    values.s1 = fields.s1;
    values.s2 = fields.s2;
    store.haveReading = true;
    store.devHeading = static_cast<float>(fields.headingTenths * 0.1);
    // The sensor's axes: its second value points along x, its first against y.
    store.rawX = fields.s2;
    store.rawY = -static_cast<float>(fields.s1);

    const std::optional<float> x = corrected(offsetX, store.rawX);
    const std::optional<float> y = corrected(offsetY, store.rawY);
    if (!correction) {
        if (x) {
            store.adjX = *x;
            values.offsetX = offsetX;
        }
        if (y) {
            store.adjY = *y;
            values.offsetY = offsetY;
        }
    } else if (x && y) {
        const double cx = correction->xx * *x + correction->xy * *y;
        const double cy = correction->yx * *x + correction->yy * *y;
        const float fx = static_cast<float>(cx), fy = static_cast<float>(cy);
        if (std::isfinite(fx) && std::isfinite(fy)) {
            store.adjX = fx;
            store.adjY = fy;
            values.offsetX = offsetX;
            values.offsetY = offsetY;
        }
    }

    store.vecAngle = VectorBearing(store.adjX, store.adjY);
    store.growRange(VectorLength(store.adjX, store.adjY));
    if (showRaw)
        store.growRange(VectorLength(store.rawX, store.rawY));

    values.degree = ReadingStore::degreeOf(store.vecAngle);
    store.recordDegree(values.degree);

    values.devHeading = store.devHeading;
    values.rawX = store.rawX;
    values.rawY = store.rawY;
    values.adjX = store.adjX;
    values.adjY = store.adjY;
    values.vecAngle = store.vecAngle;
    return values;
}
