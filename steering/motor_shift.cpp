/*
 * Follows each wheel's speed through a first-order lag and turns the two speeds into the field
 * they add, at() working onward from the last order without changing any state.
 */
#include "motor_shift.h"

#include <cmath>

namespace steering {

namespace {
double towards(double from, int to, double dt, double lag) {
    if (lag <= 0 || dt <= 0)
        return dt <= 0 ? from : to;
    return to + (from - to) * std::exp(-dt / lag);
}
} // namespace

void MotorShift::ordered(const DriveOrder &order, double t) {
    // Both wheels are brought up to t under the old order first, so this must precede the new
    // order_ and t_.
    left_ = towards(left_, order_.left, t - t_, lag_);
    right_ = towards(right_, order_.right, t - t_, lag_);
    order_ = order;
    t_ = t;
}

Field MotorShift::at(double t) const {
    const double left = towards(left_, order_.left, t - t_, lag_);
    const double right = towards(right_, order_.right, t - t_, lag_);
    const auto wheel = [this](double speed) {
        const Field &k = speed >= 0 ? field_.forward : field_.back;
        const double half = std::abs(speed) / 2.0;
        return Field{k.x * half, k.y * half};
    };
    const Field l = wheel(left), r = wheel(right);
    return {l.x + r.x, l.y + r.y};
}

} // namespace steering
