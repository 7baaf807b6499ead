#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Runs one start-up to the first paint of its window and reports it on standard output as
// "<microseconds since main> <monotonic seconds at the paint>", then ends the program.
namespace firstpaint {

// startedAt: usage::monotonicSeconds() taken first thing in main. makeWindow builds the
// window after QApplication exists; it is shown and the event loop runs until it paints.
int run(int argc, char **argv, double startedAt, const std::function<QWidget *()> &makeWindow);

} // namespace firstpaint
