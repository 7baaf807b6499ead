#pragma once

#include <vector>

// Sample statistics and the one-line form every benchmark prints its figures in, so that
// run-all.sh's output reads as one table.
namespace figures {

double median(std::vector<double> samples);
// The p-th percentile (0..100) by nearest rank.
double percentile(std::vector<double> samples, double p);

enum class Goal {
    Below,   // the ratio must stay under the goal
    AtLeast, // the ratio must reach the goal
    AtMost   // the ratio must not pass the goal
};

// Prints "name: measured / limit = ratio (goal < g): met|MISSED" and the two values with
// their units; returns whether the goal was met.
bool report(const char *name, double measured, double limit, const char *unit, double goal,
            Goal kind = Goal::Below);

// A figure that could not be taken: prints "name not measured: why" (never a 0 in its
// place) and returns false, so that the benchmark ends unsuccessfully. report() does the
// same for a measurement that is not a finite number.
bool notMeasured(const char *name, const char *why);

// An indented line of context under a figure.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace figures
