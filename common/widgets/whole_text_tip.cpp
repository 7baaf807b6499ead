/*
 * Each watched box gets its own event filter, which measures the text afresh when a tooltip is
 * requested, so later edits, fonts and resizes count.
 */
#include "whole_text_tip.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

void WholeTextTip::watch(std::initializer_list<QLineEdit *> boxes) {
    for (QLineEdit *box : boxes)
        box->installEventFilter(new WholeTextTip(box));
}

bool WholeTextTip::isCut(const QLineEdit *box) {
    QStyleOptionFrame option;
    option.initFrom(box);
    // initFrom fills only general widget state, so the frame width is set here for the contents
    // rectangle to leave the frame out.
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    const QRect room = box->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, box)
                           .marginsRemoved(box->textMargins());
    // The line edit keeps a little room either side of its text.
    constexpr int kSideRoom = 2;
    // A room 40 pixels wide leaves 36 for text: an advance of 36 fits, 37 is cut.
    return box->fontMetrics().horizontalAdvance(box->text()) > room.width() - 2 * kSideRoom;
}

QString WholeTextTip::tipFor(const QLineEdit *box) {
    if (!isCut(box))
        return box->toolTip();
    const QString whole = tr("Whole: %1").arg(box->text());
    return box->toolTip().isEmpty() ? whole : box->toolTip() + QLatin1Char('\n') + whole;
}

bool WholeTextTip::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *box = static_cast<QLineEdit *>(watched);
        if (isCut(box)) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tipFor(box), box);
            // Stops the event, so the box's own handler does not replace this tip; for uncut text
            // that handler still runs.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
