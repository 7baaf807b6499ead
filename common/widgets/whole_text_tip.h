#pragma once

#include <QObject>

class QLineEdit;

// A box too narrow for its text (a number of fifteen digits in a box of five) shows the
// whole text in its tooltip, after whatever tooltip the box has: the box's own size and
// text stay as they are.
class WholeTextTip : public QObject {
    Q_OBJECT
public:
    // Watches each box (owned by the box).
    static void watch(std::initializer_list<QLineEdit *> boxes);
    // Whether the box's text is wider than the room it has to show it.
    static bool isCut(const QLineEdit *box);
    // The tooltip shown now: the box's own, and the whole text when it is cut.
    static QString tipFor(const QLineEdit *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
