#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// Counts the paint events a widget receives from now on; onPaint, if given, runs at each of
// them, before the widget paints, to note what held at that moment.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget, std::function<void()> onPaint = {})
        : widget_(widget), onPaint_(std::move(onPaint)) {
        widget->installEventFilter(this);
    }
    ~PaintCounter() override { stop(); }

    // Counts no more paints; the count so far stays.
    void stop() {
        if (widget_)
            widget_->removeEventFilter(this);
        widget_ = nullptr;
    }

    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            if (onPaint_)
                onPaint_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> onPaint_;
};
