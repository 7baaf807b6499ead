#pragma once

namespace steering {

// Where the automatic modes' drive commands go: the same path as the drive pad's, so that a
// stop still goes out ahead of anything queued. The calls may return before the robot has
// answered; the modes never wait for them.
class DriveSink {
public:
    virtual ~DriveSink() = default;
    // "=left,right", whole numbers within the speed panel's limits.
    virtual void drive(int left, int right) = 0;
    // "s", ahead of anything queued.
    virtual void stop() = 0;
};

} // namespace steering
