/*
 * Stores the rows in a deque with the oldest in front and gives each one a number that outlives
 * its position: firstId_ plus its index. add() hands that number out, and settle() later turns it
 * back into an index to fill in the reply and result. Dropping the oldest row and clearing both
 * move firstId_ on by the rows removed, so a number is not given out twice and a late settle()
 * cannot land on someone else's row. Every change is announced to the attached views as it is
 * made.
 */
#include "console_log.h"

#include <algorithm>

ConsoleLog::ConsoleLog(int capacity, QObject *parent)
    : QAbstractTableModel(parent), capacity_(std::max(1, capacity)) {}

quint64 ConsoleLog::add(const Entry &entry) {
    // Room is made before the insert, as two separate changes for the views. With capacity 3 and
    // rows 0 to 2 held, the fourth add drops number 0, firstId_ becomes 1, and the new row has
    // index 2 and number 1 + 2 = 3.
    if (static_cast<int>(entries_.size()) >= capacity_) {
        beginRemoveRows({}, 0, 0);
        entries_.pop_front();
        ++firstId_;
        endRemoveRows();
    }
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back(entry);
    endInsertRows();
    return firstId_ + static_cast<quint64>(row);
}

void ConsoleLog::settle(quint64 id, Result result, const QString &reply) {
    // The ids are unsigned, so the first test keeps the subtraction from wrapping for a dropped
    // row. After clear() the size is 0 and the second test turns away every older number.
    if (id < firstId_ || id - firstId_ >= entries_.size())
        return;
    const int row = static_cast<int>(id - firstId_);
    Entry &e = entries_[static_cast<std::size_t>(row)];
    e.result = result;
    e.reply = reply;
    emit dataChanged(index(row, ReplyColumn), index(row, ResultColumn));
}

void ConsoleLog::clear() {
    beginResetModel();
    // Must come before entries_.clear(), which would leave a size of 0 to add.
    firstId_ += entries_.size();
    entries_.clear();
    endResetModel();
}

QString ConsoleLog::resultText(Result result) {
    switch (result) {
    case Result::Waiting:
        return tr("waiting");
    case Result::InTime:
        return tr("in time");
    case Result::NoReply:
        return tr("no reply in time");
    case Result::NotSentClosed:
        return tr("not sent: the link is closed");
    case Result::NotSentClosing:
        return tr("not sent: the robot is being stopped");
    case Result::Replaced:
        return tr("not sent: a later drive command or Stop replaced it");
    case Result::Lost:
        return tr("the line was lost");
    case Result::Aborted:
        return tr("the program was ending");
    case Result::TooLong:
        return tr("not sent: too long for the line in one reply time");
    case Result::Refused:
        return tr("not sent: refused");
    }
    return QString();
}

int ConsoleLog::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int ConsoleLog::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant ConsoleLog::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry &e = entry(index.row());
    // Answered before the column is looked at, so every cell of a row gives the same answer.
    if (role == FailedRole)
        return e.result != Result::InTime && e.result != Result::Waiting;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case TimeColumn:
        return e.time.toString(QStringLiteral("HH:mm:ss.zzz"));
    case SourceColumn:
        return e.source;
    case CommandColumn:
        return e.command;
    case ReplyColumn:
        return e.reply;
    case ResultColumn:
        return resultText(e.result);
    default:
        return {};
    }
}

QVariant ConsoleLog::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return tr("Time");
    case SourceColumn:
        return tr("From");
    case CommandColumn:
        return tr("Command");
    case ReplyColumn:
        return tr("Reply");
    case ResultColumn:
        return tr("In time?");
    default:
        return {};
    }
}
