#pragma once

#include <QWidget>

class ConsoleLog;
class QTableView;

// A small window that lists the console's and the drive pad's exchanges as they happen.
class ConsoleLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleLogWindow(ConsoleLog &log, QWidget *parent = nullptr);

    QTableView *table() const { return table_; }

private:
    ConsoleLog &log_;
    QTableView *table_ = nullptr;
};
