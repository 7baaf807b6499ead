#include "status_line.h"

#include "status_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

// A label that shows as much of its text as fits, ending in "…", and the whole text as its
// tooltip: the status line is one row on a window only about 700 pixels wide.
class FittedLabel : public QLabel {
public:
    explicit FittedLabel(const char *name, QWidget *parent) : QLabel(parent) {
        setObjectName(QLatin1String(name));
        // As wide as its text while there is room, down to a few letters when there is not.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        hide(); // until it has a text: an empty label would still take its spacing
    }

    void setFullText(const QString &text) {
        if (text == full_)
            return;
        full_ = text;
        setToolTip(text);
        // The label paints its own text: a screen reader reads this instead.
        setAccessibleName(text);
        setHidden(text.isEmpty());
        updateGeometry();
        update();
    }
    const QString &fullText() const { return full_; }

    QSize sizeHint() const override {
        const QFontMetrics metrics = fontMetrics();
        const int margin = 2 * (this->margin() + metrics.horizontalAdvance(QLatin1Char(' ')));
        return {metrics.horizontalAdvance(full_) + margin, metrics.height()};
    }
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("Xx…")), fontMetrics().height()};
    }

protected:
    // The whole text a click away, wrapped, for as long as it takes to read: a popup that
    // the next click anywhere closes.
    void mouseReleaseEvent(QMouseEvent *event) override {
        QLabel::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton || full_.isEmpty())
            return;
        auto *whole = new QLabel(full_, this, Qt::Popup);
        whole->setObjectName(QStringLiteral("StatusWholeText"));
        whole->setAttribute(Qt::WA_DeleteOnClose);
        whole->setWordWrap(true);
        whole->setFrameShape(QFrame::Box);
        whole->setMargin(6);
        whole->setTextInteractionFlags(Qt::TextSelectableByMouse);
        whole->setPalette(palette()); // red stays red
        whole->setMaximumWidth(std::max(300, window()->width()));
        whole->adjustSize();
        whole->move(mapToGlobal(QPoint(0, -whole->sizeHint().height())));
        whole->show();
    }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QRect area = contentsRect().adjusted(margin(), 0, -margin(), 0);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(full_, Qt::ElideRight, area.width()));
    }

private:
    QString full_;
};

StatusLine::StatusLine(const StatusModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("StatusLine"));
    setAutoFillBackground(true);

    link_ = new FittedLabel("StatusLink", this);
    run_ = new FittedLabel("StatusRun", this);
    message_ = new FittedLabel("StatusMessage", this);
    notice_ = new FittedLabel("StatusNotice", this);
    failure_ = new FittedLabel("StatusFailure", this);
    for (FittedLabel *red : {notice_, failure_}) {
        QPalette palette = red->palette();
        palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
        red->setPalette(palette);
    }

    // The texts on a row of their own, the whole width of the window, so that the link's
    // state and a failure in red are never squeezed out by the controls; the permanent
    // controls on the row below, at its right-hand end.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 1);
    rows->setSpacing(0);
    layout_ = new QHBoxLayout;
    layout_->setSpacing(12);
    layout_->addWidget(link_);
    layout_->addWidget(run_);
    layout_->addWidget(message_);
    layout_->addWidget(notice_);
    layout_->addWidget(failure_, 1);
    layout_->addStretch(0);
    rows->addLayout(layout_);
    controls_ = new QHBoxLayout;
    controls_->setSpacing(12);
    controls_->addStretch(1);
    rows->addLayout(controls_);
    // Fixed, so that the window it sits in knows its height from the start and permanent
    // controls cannot change it later; only a row added whole (addRow) does.
    setFixedHeight(textRowHeight() + controlRowHeight() + 3);

    connect(&model_, &StatusModel::changed, this, &StatusLine::refresh);
    refresh();
}

int StatusLine::textRowHeight() const {
    return fontMetrics().height() + 6;
}

int StatusLine::controlRowHeight() const {
    // Room for a small button.
    return fontMetrics().height() + 10;
}

void StatusLine::addPermanentControl(QWidget *control) {
    controls_->addWidget(control, 0, Qt::AlignVCenter);
    control->show();
}

void StatusLine::addRow(QWidget *row) {
    row->setParent(this);
    row->setFixedHeight(controlRowHeight());
    static_cast<QVBoxLayout *>(QWidget::layout())->addWidget(row);
    row->show();
    setFixedHeight(height() + row->height());
    emit grown(row->height());
}

void StatusLine::paintEvent(QPaintEvent *) {
    // A rule along the top sets the line apart from the controls above it.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width() - 1, 0);
}

QString StatusLine::linkText() const {
    return link_->fullText();
}

QString StatusLine::runText() const {
    return run_->fullText();
}

QString StatusLine::failureText() const {
    return failure_->fullText();
}

QString StatusLine::messageText() const {
    return message_->fullText();
}

QString StatusLine::noticeText() const {
    return notice_->fullText();
}

void StatusLine::refresh() {
    link_->setFullText(model_.linkText());
    run_->setFullText(model_.runText());
    message_->setFullText(model_.messageText());
    notice_->setFullText(model_.noticeText());
    failure_->setFullText(model_.failureText());
    fitTexts();
}

void StatusLine::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitTexts();
}

void StatusLine::fitTexts() {
    // Left to the layout, the texts would shrink by equal amounts, and a long failure beside a
    // long link text could end as "Th…". Instead, the texts shorter than an even share of the
    // room are shown whole, and the longer ones share what is left evenly.
    const QList<FittedLabel *> all = {link_, run_, message_, notice_, failure_};
    const QMargins margins = QWidget::layout()->contentsMargins();
    int room = width() - margins.left() - margins.right();
    int shown = 0;
    QList<FittedLabel *> texts;
    for (int i = 0; i < layout_->count(); ++i) {
        QWidget *widget = layout_->itemAt(i)->widget();
        if (!widget || widget->isHidden())
            continue;
        ++shown;
        if (const auto found = std::find(all.begin(), all.end(), widget); found != all.end())
            texts.append(*found);
        else
            room -= widget->sizeHint().width(); // a permanent control keeps its size
    }
    room -= std::max(0, shown - 1) * layout_->spacing();
    std::sort(texts.begin(), texts.end(), [](const FittedLabel *a, const FittedLabel *b) {
        return a->sizeHint().width() < b->sizeHint().width();
    });
    for (FittedLabel *label : all)
        label->setMaximumWidth(QWIDGETSIZE_MAX);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const int share = std::max(0, room) / static_cast<int>(texts.size() - i);
        FittedLabel *label = texts.at(i);
        const int width = std::min(label->sizeHint().width(), share);
        if (width < label->sizeHint().width())
            label->setMaximumWidth(std::max(label->minimumSizeHint().width(), width));
        room -= width;
    }
}
