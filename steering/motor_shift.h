#pragma once

#include "automatic_mode.h"
#include "motor_test.h"

namespace steering {

// The field the motors add now, from their field per unit of wheel speed and the wheels'
// lag: each order moves the wheels towards its speeds with the lag's time constant.
class MotorShift {
public:
    MotorShift(const MotorField &field, double lagSeconds) : field_(field), lag_(lagSeconds) {}

    void ordered(const DriveOrder &order, double t);
    Field at(double t) const;

private:
    MotorField field_;
    double lag_;
    DriveOrder order_;
    double left_ = 0, right_ = 0; // the wheels' speeds at t_
    double t_ = 0;
};

} // namespace steering
