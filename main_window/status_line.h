#pragma once

#include <QWidget>

class FittedLabel;
class QHBoxLayout;
class StatusModel;

// The line below the main window's controls that shows a StatusModel: the link on the left,
// the run's scan rate, the confirmation of a file saved, a notice, the last failure, and on the
// right room for small permanent controls. Each text is the accessible name of its label, for
// screen readers.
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
    QString noticeText() const;
    QString messageText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // When not all texts fit: those shorter than an even share of the room are shown whole,
    // the longer ones share what is left evenly.
    void fitTexts();

    const StatusModel &model_;
    QHBoxLayout *layout_ = nullptr;
    FittedLabel *link_ = nullptr;
    FittedLabel *run_ = nullptr;
    FittedLabel *failure_ = nullptr;
    FittedLabel *notice_ = nullptr;
    FittedLabel *message_ = nullptr;
};
