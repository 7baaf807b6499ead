#pragma once

#include <QWidget>

class FittedLabel;
class QHBoxLayout;
class StatusModel;

// The line below the main window's controls that shows a StatusModel: the link on the left,
// the run's scan rate, the last failure, and on the right room for small permanent controls.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(const StatusModel &model, QWidget *parent = nullptr);

    // Adds a small control at the right-hand end, after any added before.
    void addPermanentControl(QWidget *control);

    // The texts as shown (before any eliding), for tests and tools.
    QString linkText() const;
    QString runText() const;
    QString failureText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    const StatusModel &model_;
    QHBoxLayout *layout_ = nullptr;
    FittedLabel *link_ = nullptr;
    FittedLabel *run_ = nullptr;
    FittedLabel *failure_ = nullptr;
};
