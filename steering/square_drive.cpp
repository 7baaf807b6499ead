/*
 * Drives a square by passing each reading to one of two inner controllers: a heading hold along a
 * side, then a turn at its corner, with a rest between them when the turn settings are learned. At
 * most one controller exists at a time, and which one it is tells the phase. What a finished
 * controller measured is copied into the settings that build the next.
 */
#include "square_drive.h"

#include "heading_math.h"

#include <algorithm>

namespace steering {

SquareDrive::SquareDrive(double sideSeconds, bool turnRight, const DriveLimits &limits,
                         const TurnSettings &turn, const HoldSettings &hold)
    : sideSeconds_(sideSeconds), turnRight_(turnRight), limits_(limits), turnSettings_(turn),
      holdSettings_(hold) {}

double SquareDrive::cornerTarget(int corner) const {
    // Counted from the start heading, not the last one reached, so corner errors do not add up:
    // from 350° turning right, corner 1 is 80° and corner 4 is 350° again. Needs start_ set.
    return wrap360(*start_ + (turnRight_ ? 90.0 : -90.0) * corner);
}

void SquareDrive::setStart(double heading) {
    if (!hold_ && !turn_)
        start_ = wrap360(heading);
}

ModeStep SquareDrive::step(double heading, double t) {
    // Both pointers are empty during a rest too; restUntil_ tells that apart from the first
    // reading.
    if (!hold_ && !turn_ && side_ == 0 && restUntil_ == 0) {
        if (!start_)
            start_ = wrap360(heading);
        sideStart_ = t;
        hold_ = std::make_unique<HeadingHold>(true, *start_, limits_, holdSettings_);
    }
    // With a learned lag of 0.1 s the rest is max(0.3, 0.5) = 0.5 s.
    if (hold_ && t - sideStart_ >= sideSeconds_) {
        holdSettings_.bias = hold_->bias(); // the wheels' bias goes on to the next side
        hold_.reset();
        // Learned, the robot comes to rest before the corner (as the kits do): the turn's
        // model starts from wheels at rest, not rolling on.
        if (turnSettings_.learned)
            restUntil_ = t + std::max(0.3, 3 * turnSettings_.lagSeconds + 0.2);
        else
            turn_ =
                std::make_unique<TurnToHeading>(cornerTarget(side_ + 1), limits_, turnSettings_);
    }
    if (hold_)
        return hold_->step(heading, t);
    if (!turn_) {
        if (t < restUntil_)
            return {};
        turn_ = std::make_unique<TurnToHeading>(cornerTarget(side_ + 1), limits_, turnSettings_);
    }

    ModeStep turned = turn_->step(heading, t);
    if (!turned.finished)
        return turned;
    ++side_;
    corners_.push_back(-turn_->error()); // the mean of its last readings, not one alone
    // What this corner measured of the robot goes on to the next.
    turnSettings_.ratePerSpeed = turn_->ratePerSpeed();
    turnSettings_.coastSeconds = turn_->coastSeconds();
    turnSettings_.coastScale = turn_->coastScale();
    // Only ever raised, so a later turn does not search again below a speed already ruled out.
    turnSettings_.searchFrom = std::max(turnSettings_.searchFrom, turn_->deadBandSpeed());
    turn_.reset();
    ModeStep result;
    if (side_ >= kSides) {
        result.finished = true;
        result.outcome = QStringLiteral("square driven: ends %1° from its starting heading")
                             .arg(corners_.back(), 0, 'f', 1);
        return result;
    }
    sideStart_ = t;
    // side_ is already counted up, so the corner just turned gives this side's heading.
    hold_ = std::make_unique<HeadingHold>(true, cornerTarget(side_), limits_, holdSettings_);
    return hold_->step(heading, t);
}

QString SquareDrive::stateText() const {
    if (!start_ || (!hold_ && !turn_ && side_ == 0 && restUntil_ == 0))
        return QStringLiteral("driving a square");
    const QString part = hold_   ? hold_->stateText()
                         : turn_ ? turn_->stateText()
                                 : QStringLiteral("at rest before the corner");
    return QStringLiteral("square, side %1 of %2: %3").arg(side_ + 1).arg(kSides).arg(part);
}

std::optional<double> SquareDrive::target() const {
    if (hold_)
        return hold_->target();
    if (turn_)
        return turn_->target();
    // restUntil_ stays set after the rest, so the side count keeps a finished square from naming a
    // fifth corner.
    if (start_ && restUntil_ > 0 && side_ < kSides)
        return cornerTarget(side_ + 1);
    return start_;
}

} // namespace steering
