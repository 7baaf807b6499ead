// The least a Qt Widgets program does to show a window: one empty QWidget.
#include "first_paint.h"
#include "process_usage.h"

#include <QWidget>

int main(int argc, char **argv) {
    const double startedAt = usage::monotonicSeconds();
    return firstpaint::run(argc, argv, startedAt, [] { return new QWidget; });
}
