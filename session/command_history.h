#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The console's commands since the program started, for Up and Down in "cmd": newest
// first, no entry twice in a row, the oldest dropped beyond the capacity. Walking starts
// from the text being typed, which comes back when the walk returns past the newest entry.
class CommandHistory {
public:
    static constexpr int kDefaultCapacity = 500;
    explicit CommandHistory(int capacity = kDefaultCapacity);

    // A command was sent; ends any walk. Empty commands are not kept.
    void add(const QString &command);

    // Up: the next older entry, or none at the oldest (the box then keeps its text).
    // current is the box's text, kept as the draft when the walk starts.
    std::optional<QString> older(const QString &current);
    // Down: the next newer entry, the draft past the newest, or none when not walking.
    std::optional<QString> newer();

    int size() const { return static_cast<int>(entries_.size()); }
    // 0 is the newest.
    QString at(int index) const { return entries_.at(index); }

private:
    QStringList entries_;
    int capacity_;
    int position_ = -1; // -1: not walking; otherwise the index shown
    QString draft_;
};
