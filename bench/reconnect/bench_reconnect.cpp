// A run on robot-sim's --link path while robot-sim is ended and started again, CYCLES times
// (default 5):
//   waiting  CPU seconds per wall second while the program waits for the device, worst of
//            the cycles; goal under 0.01.
//   resume   from the new terminal existing to the first reading, worst of the cycles,
//            against the retry period plus one scan period; goal under 1.1.
#include "figures.h"
#include "form1.h"
#include "form1_rig.h"
#include "link_reconnect.h"
#include "process_usage.h"
#include "sim_process.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kScanMs = 100;
constexpr int kWaitMs = 2000;
constexpr int kTimeoutMs = 10000;

int fail(const QString &why) {
    std::fprintf(stderr, "bench_reconnect: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("robot"));
    const QStringList options{QStringLiteral("--link"), link};
    auto sim = std::make_unique<SimProcess>();
    if (!sim->start(options))
        return fail(sim->error());
    PortMap ports;
    ports.map(1, link);
    Form1 form(ports);
    form.show();
    form.Module1Port->setText(QStringLiteral("1"));
    form.TextRate->setText(QString::number(kScanMs));
    form.StartButton->click();
    if (!Form1Rig::runUntil([&] { return form.store().haveReading; }, 1, kTimeoutMs))
        return fail(QStringLiteral("no reading from %1").arg(link));

    std::vector<double> waitCost, resumeMs;
    for (int i = 0; i < cycles; ++i) {
        sim->stop();
        if (!Form1Rig::runUntil([&] { return form.linkSession().waitingForDevice(); }, 1,
                                kTimeoutMs))
            return fail(QStringLiteral("the loss went unnoticed"));
        const double wall0 = usage::monotonicSeconds(), cpu0 = usage::cpuSeconds();
        // Each wait a little longer, so the device comes back at another point of the
        // attempts' period each time.
        Form1Rig::runFor(kWaitMs + i * LinkReconnect::kRetryIntervalMs / cycles);
        waitCost.push_back((usage::cpuSeconds() - cpu0) / (usage::monotonicSeconds() - wall0));

        sim = std::make_unique<SimProcess>();
        if (!sim->start(options)) // returns once the terminal and the link exist
            return fail(sim->error());
        const double back = usage::monotonicSeconds();
        if (!Form1Rig::runUntil([&] { return form.store().haveReading; }, 1, kTimeoutMs))
            return fail(QStringLiteral("the run did not resume"));
        resumeMs.push_back((usage::monotonicSeconds() - back) * 1000.0);
    }
    form.QuitButton->click();
    Form1Rig::runUntil([&] { return form.runState() == RunControl::State::Idle; }, 1, kTimeoutMs);

    figures::report("reconnect, waiting", *std::max_element(waitCost.begin(), waitCost.end()), 1.0,
                    "CPU s/s", 0.01);
    figures::note("worst of %d waits of %d ms or more for the device, one open attempt every "
                  "%d ms",
                  cycles, kWaitMs, LinkReconnect::kRetryIntervalMs);
    const double limit = LinkReconnect::kRetryIntervalMs + kScanMs;
    figures::report("reconnect, device back to reading",
                    *std::max_element(resumeMs.begin(), resumeMs.end()), limit, "ms", 1.1);
    figures::note("worst of %d; median %.0f ms; stop, greeting, settings and a scan at \"Rate\" "
                  "%d after the next attempt",
                  cycles, figures::median(resumeMs), kScanMs);
    return 0;
}
