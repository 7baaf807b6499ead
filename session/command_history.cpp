/*
 * Keeps sent commands newest first and walks them with a single index, position_, where -1 stands
 * for the draft that sits just before index 0.
 */
#include "command_history.h"

#include <algorithm>

CommandHistory::CommandHistory(int capacity) : capacity_(std::max(1, capacity)) {}

void CommandHistory::add(const QString &command) {
    position_ = -1;
    draft_.clear();
    if (command.isEmpty() || (!entries_.isEmpty() && entries_.front() == command))
        return;
    entries_.prepend(command);
    while (entries_.size() > capacity_)
        entries_.removeLast();
}

std::optional<QString> CommandHistory::older(const QString &current) {
    // Testing the next index covers an empty history too: from -1, 0 >= 0 returns nothing and the
    // draft stays untouched.
    if (position_ + 1 >= entries_.size())
        return std::nullopt;
    if (position_ < 0)
        draft_ = current;
    ++position_;
    return entries_.at(position_);
}

std::optional<QString> CommandHistory::newer() {
    if (position_ < 0)
        return std::nullopt;
    --position_;
    if (position_ < 0)
        return draft_;
    return entries_.at(position_);
}
