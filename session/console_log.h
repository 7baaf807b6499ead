#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <deque>

// The operator's own exchanges, console and drive pad (not the scans): when each command
// went out, what came back and whether it came in time. A table model, so that a view can
// show it as it grows; the oldest rows go beyond the capacity.
class ConsoleLog : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Result {
        Waiting,        // queued or on the line: its exchange has not ended yet
        InTime,         // the reply came before the time ran out
        NoReply,        // the time ran out (a late reply may still show as the reply)
        NotSentClosed,  // the link was closed: nothing was sent
        NotSentClosing, // the robot was being stopped: nothing was sent
        Replaced,       // a later drive command or Stop took its place: nothing was sent
        Lost,           // the line went away before a reply came
        Aborted,        // the program was ending
        TooLong,        // longer than the line carries in one reply time: nothing was sent
        Refused,        // refused before it was sent (the robot is held): the reply says why
    };
    enum Column { TimeColumn, SourceColumn, CommandColumn, ReplyColumn, ResultColumn, Columns };
    // True for a row whose command did not end in time (a view shows its result in red).
    static constexpr int FailedRole = Qt::UserRole + 1;

    struct Entry {
        QDateTime time;
        QString source; // "console" or the drive button's caption
        QString command;
        QString reply;
        Result result = Result::NoReply;
    };

    static constexpr int kDefaultCapacity = 1000;
    explicit ConsoleLog(int capacity = kDefaultCapacity, QObject *parent = nullptr);

    // Adds a row at the end and returns its number, for settle().
    quint64 add(const Entry &entry);
    // The command of row id has ended: its result and reply. A row cleared or dropped
    // since is left alone.
    void settle(quint64 id, Result result, const QString &reply);
    void clear();
    const Entry &entry(int row) const { return entries_.at(static_cast<std::size_t>(row)); }

    static QString resultText(Result result);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::deque<Entry> entries_;
    int capacity_;
    quint64 firstId_ = 0; // the number of entries_.front()
};
