#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

// Watches an offset box ("+dx" or "+dy"). While its text is not a number the scan keeps that
// corrected component at its last value, and the picture stands still while the robot
// turns: the box then gets a red frame and a tooltip that says so, and notice() the words
// for the status line. Both go as soon as the box holds a number again.
class OffsetBoxCheck : public QObject {
    Q_OBJECT
public:
    // label: the box's caption ("+dx"); axis: the component it corrects ("x").
    OffsetBoxCheck(QLineEdit *box, const QString &label, const QString &axis,
                   QObject *parent = nullptr);

    // Empty while the box holds a number the scan can use.
    QString notice() const { return notice_; }

    // The words for a box with this text, or empty when the scan can use it.
    static QString noticeFor(const QString &text, const QString &label, const QString &axis);

signals:
    void noticeChanged();

private:
    void check();

    QLineEdit *box_;
    QString label_;
    QString axis_;
    QString notice_;
    QString toolTip_; // the box's own tooltip, shown again once it holds a number
};
