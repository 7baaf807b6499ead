/*
 * Turns samples into medians and percentiles and prints each result as a ratio to its limit.
 * report() judges that ratio against the goal and hands anything it cannot divide to
 * notMeasured(). Output is flushed line by line, so it appears while a long benchmark is still
 * running.
 */
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace figures {

double median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    const size_t mid = samples.size() / 2;
    // Reorders the samples, which is why they are taken by value.
    std::nth_element(samples.begin(), samples.begin() + mid, samples.end());
    if (samples.size() % 2)
        return samples[mid];
    const double upper = samples[mid];
    // Nothing before mid is larger than samples[mid], so the largest there is the lower middle: 4,
    // 1, 3, 2 gives 3 and 2, hence 2.5.
    const double lower = *std::max_element(samples.begin(), samples.begin() + mid);
    return (lower + upper) / 2;
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(p / 100.0 * samples.size());
    // For p = 50 and 5 samples the rank 2.5 rounds up to 3, index 2. The clamp makes p = 0 the
    // smallest sample.
    const size_t index = std::clamp<size_t>(static_cast<size_t>(rank), 1, samples.size()) - 1;
    return samples[index];
}

bool notMeasured(const char *name, const char *why) {
    std::printf("%-22s not measured: %s\n", name, why);
    std::fflush(stdout);
    std::fprintf(stderr, "%s was not measured: %s\n", name, why);
    return false;
}

bool report(const char *name, double measured, double limit, const char *unit, double goal,
            Goal kind) {
    if (!std::isfinite(measured) || !std::isfinite(limit) || limit == 0)
        return notMeasured(name, "the measurement gave no number");
    const double ratio = measured / limit;
    const bool met = kind == Goal::Below     ? ratio < goal
                     : kind == Goal::AtLeast ? ratio >= goal
                                             : ratio <= goal;
    const char *relation = kind == Goal::Below ? "<" : kind == Goal::AtLeast ? ">=" : "<=";
    std::printf("%-22s %10.4g %-8s vs limit %10.4g %-8s ratio %8.4f  (goal %s %g)  %s\n", name,
                measured, unit, limit, unit, ratio, relation, goal, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

void note(const char *format, ...) {
    std::fputs("    ", stdout);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace figures
