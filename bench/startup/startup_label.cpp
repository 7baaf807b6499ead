// A bare window that shows one line of text: what loading the fonts alone costs.
#include "first_paint.h"
#include "process_usage.h"

#include <QLabel>

int main(int argc, char **argv) {
    const double startedAt = usage::monotonicSeconds();
    return firstpaint::run(argc, argv, startedAt,
                           [] { return new QLabel(QStringLiteral("Start")); });
}
