/*
 * Turns each change of an offset box's text into a notice, and the notice into the box's frame and
 * tooltip. noticeFor() judges the text alone; check() compares its answer with the stored notice
 * and acts only when the two differ.
 */
#include "offset_box_check.h"

#include "number_text.h"

#include <QLineEdit>
#include <cmath>
#include <limits>

OffsetBoxCheck::OffsetBoxCheck(QLineEdit *box, const QString &label, const QString &axis,
                               QObject *parent)
    : QObject(parent), box_(box), label_(label), axis_(axis) {
    connect(box_, &QLineEdit::textChanged, this, &OffsetBoxCheck::check);
    // Text already in the box sends no textChanged, so it is judged here; noticeChanged has no
    // listener yet, so a notice found now is seen through notice().
    check();
}

QString OffsetBoxCheck::noticeFor(const QString &text, const QString &label, const QString &axis) {
    const std::optional<double> value = numtext::readNumber(text);
    if (!value)
        return tr("%1 is not a number: the %2 correction is held at its last value")
            .arg(label, axis);
    // The corrected value is a single-precision number: past its range the sum is not finite
    // and the scan keeps the last one as well.
    if (std::fabs(*value) > std::numeric_limits<float>::max())
        return tr("%1 is too large: the %2 correction is held at its last value").arg(label, axis);
    return QString();
}

void OffsetBoxCheck::check() {
    const QString notice = noticeFor(box_->text(), label_, axis_);
    if (notice == notice_)
        return;
    // Saved only when leaving the good state: on a step from "not a number" to "too large" the
    // tooltip already contains a notice.
    if (notice_.isEmpty())
        toolTip_ = box_->toolTip();
    notice_ = notice;
    if (notice_.isEmpty()) {
        box_->setStyleSheet(QString());
        box_->setToolTip(toolTip_);
    } else {
        box_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(200, 0, 0); }"));
        box_->setToolTip(notice_ + QLatin1Char('\n') + toolTip_);
    }
    emit noticeChanged();
}
