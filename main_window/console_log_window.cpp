/*
 * Shows the log's model in a table that cannot be edited, with a button to empty it and Escape to
 * close. The rows pass through a proxy that changes nothing but a colour, and new ones reach the
 * table through the model's own signals. The window keeps a reference to the log, which must
 * therefore outlive it.
 */
#include "console_log_window.h"

#include "console_log.h"
#include "ui_units.h"

#include <QBrush>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The log's rows as they are, with the result of a failed command in red.
class ResultColours : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override {
        // Only the foreground of the result cell is changed. FailedRole is asked of the log at
        // each request, so no colour is stored that could go stale.
        if (role == Qt::ForegroundRole && index.column() == ConsoleLog::ResultColumn &&
            QIdentityProxyModel::data(index, ConsoleLog::FailedRole).toBool())
            return QBrush(QColor(160, 0, 0));
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

ConsoleLogWindow::ConsoleLogWindow(ConsoleLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window), log_(log) {
    setObjectName(QStringLiteral("ConsoleLogWindow"));
    setWindowTitle(tr("Console log"));
    setFont(ui::sansFont()); // the described windows' family, before any metrics are taken

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("ConsoleLogTable"));
    auto *colours = new ResultColours(this);
    colours->setSourceModel(&log_);
    table_->setModel(colours);
    table_->verticalHeader()->hide();
    // Row height follows the font: text 16 pixels high gives rows of 20.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Widths counted in digits follow the font too: 14 + 9 + 14 + 20 = 57 of the 80 the window is
    // sized for below, and the last column stretches over the rest.
    table_->setColumnWidth(ConsoleLog::TimeColumn, 14 * digit);
    table_->setColumnWidth(ConsoleLog::SourceColumn, 9 * digit);
    table_->setColumnWidth(ConsoleLog::CommandColumn, 14 * digit);
    table_->setColumnWidth(ConsoleLog::ReplyColumn, 20 * digit);

    auto *clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("ConsoleLogClear"));
    clear->setToolTip(tr("Empty the log"));
    connect(clear, &QPushButton::clicked, &log_, &ConsoleLog::clear);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);

    auto *closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    // The newest exchange stays in view as rows arrive.
    connect(&log_, &QAbstractItemModel::rowsInserted, table_, [this] { table_->scrollToBottom(); });
    resize(80 * digit, 18 * table_->verticalHeader()->defaultSectionSize());
}
