#pragma once

#include <QWidget>

class FittedLabel;
class QHBoxLayout;
class StatusModel;

// The line below the main window's controls that shows a StatusModel: on one row the link on
// the left, the run's scan rate, the confirmation of a file saved, a notice, the last failure;
// on the row below, small permanent controls at the right; and rows added whole below those. Each
// text is the accessible name of its label, for screen readers.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(const StatusModel &model, QWidget *parent = nullptr);

    // Adds a small control at the right-hand end of the controls' row, after any added before.
    void addPermanentControl(QWidget *control);
    // Adds a row of its own below the others, for a part with more to show than a small
    // control (the broker's); the line grows by the row's height and tells it.
    void addRow(QWidget *row);

    // The texts as shown (before any eliding), for tests and tools.
    QString linkText() const;
    QString runText() const;
    QString failureText() const;
    QString noticeText() const;
    QString messageText() const;

signals:
    void grown(int pixels);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    int textRowHeight() const;
    int controlRowHeight() const;
    // When not all texts fit: those shorter than an even share of the room are shown whole,
    // the longer ones share what is left evenly.
    void fitTexts();

    const StatusModel &model_;
    QHBoxLayout *layout_ = nullptr;   // the texts
    QHBoxLayout *controls_ = nullptr; // the permanent controls
    FittedLabel *link_ = nullptr;
    FittedLabel *run_ = nullptr;
    FittedLabel *failure_ = nullptr;
    FittedLabel *notice_ = nullptr;
    FittedLabel *message_ = nullptr;
};
