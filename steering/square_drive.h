#pragma once

#include "heading_hold.h"
#include "turn_to_heading.h"

#include <memory>
#include <vector>

namespace steering {

// Four sides of a given duration at the move speed, holding the heading, with a compass turn
// of 90° at each corner, to the right or the left. Keeps the bearing error at each corner;
// the last corner's is how far the robot ends from its starting heading.
class SquareDrive : public AutomaticMode {
public:
    static constexpr int kSides = 4;

    SquareDrive(double sideSeconds, bool turnRight, const DriveLimits &limits,
                const TurnSettings &turn = {}, const HoldSettings &hold = {});

    // The heading the first side holds and the corners count from (the heading at the
    // first reading unless set before it).
    void setStart(double heading);

    ModeStep step(double heading, double t) override;
    QString stateText() const override;
    std::optional<double> target() const override;

    // The heading the square started at (once the first reading is in).
    std::optional<double> startHeading() const { return start_; }
    // Degrees, -180 .. 180: the bearing less the corner's target once each turn has settled.
    const std::vector<double> &cornerErrors() const { return corners_; }

private:
    double cornerTarget(int corner) const;

    double sideSeconds_;
    bool turnRight_;
    DriveLimits limits_;
    TurnSettings turnSettings_;
    HoldSettings holdSettings_;
    std::optional<double> start_;
    int side_ = 0;
    double sideStart_ = 0;
    double restUntil_ = 0; // at rest before a corner until then
    std::unique_ptr<HeadingHold> hold_;
    std::unique_ptr<TurnToHeading> turn_;
    std::vector<double> corners_;
};

} // namespace steering
