// Exchange overhead: one SendCommand to a robot that answers at once, against a raw
// write-poll-read round trip of the same bytes, on the same kind of pseudo-terminal with
// the same peer. Goal: under 1.5 times the raw round trip.
#include "command_exchange.h"
#include "figures.h"
#include "qt_serial_port.h"
#include "threaded_peer.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The whole frame as it travels on the line. The raw side writes it as it is; SendCommand() is
// given it without the outermost brackets, and reply() is compared with kReply without its "<" and
// ">".
const QByteArray kCommand = "[[iC0?6]]";
const QByteArray kReply = "<i:01 2C FF 38 00 64>";

// Taken from the steady clock, so that a change of the system time cannot distort a measurement.
double nowMicroseconds() {
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// The plain C++ round trip: write the frame, then poll and read until the reply's ">".
class RawLine {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal. Raw mode turns
    // off echo and line editing; without it a read could wait for a newline that the reply does
    // not contain.
    explicit RawLine(const QString &path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~RawLine() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    // A reply may arrive in pieces, so it polls and reads again until a ">" is seen. Each wait is
    // limited to 1000 ms; a timeout, a short write or a closed line counts as a failure.
    bool roundTrip() {
        if (::write(fd_, kCommand.constData(), kCommand.size()) != kCommand.size())
            return false;
        char buffer[256];
        for (;;) {
            pollfd in{fd_, POLLIN, 0};
            if (::poll(&in, 1, 1000) <= 0)
                return false;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] == '>')
                    return true;
        }
    }

private:
    int fd_ = -1;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The default gives 20 * 250 = 5000 timed round trips of each kind, besides the warm-up.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    constexpr int kPerRound = 250;

    // One peer for each side, so that neither finds the other's bytes on its line.
    ThreadedPeer rawPeer(kReply), exchangePeer(kReply);
    if (!rawPeer.isValid() || !exchangePeer.isValid()) {
        std::fprintf(stderr, "cannot create pseudo-terminals\n");
        return 1;
    }
    RawLine raw(rawPeer.slavePath());
    QtSerialPort port;
    CommandExchange exchange(port);
    if (!raw.isOpen() || !exchange.openPort(exchangePeer.slavePath())) {
        std::fprintf(stderr, "cannot open the pseudo-terminals\n");
        return 1;
    }
    const QString body = QString::fromLatin1(kCommand.mid(1, kCommand.size() - 2));

    // Alternating blocks, so that both see the same state of the machine.
    std::vector<double> rawTimes, exchangeTimes;
    int failures = 0;
    // One round more than asked for: round 0 warms up both paths and its times are dropped, though
    // its failures are still counted.
    for (int round = 0; round < rounds + 1; ++round) {
        const bool warmUp = round == 0;
        for (int i = 0; i < kPerRound; ++i) {
            const double t0 = nowMicroseconds();
            const bool ok = raw.roundTrip();
            const double t1 = nowMicroseconds();
            // Adds 1 for a failed trip. Its time is left out, since a timeout would say nothing
            // about the cost of an exchange.
            failures += !ok;
            if (!warmUp && ok)
                rawTimes.push_back(t1 - t0);
        }
        for (int i = 0; i < kPerRound; ++i) {
            const double t0 = nowMicroseconds();
            // The reply's text is compared too, so an exchange that ended well but brought other
            // bytes counts as failed.
            const bool ok =
                exchange.SendCommand(body) == ExchangeOutcome::Replied &&
                exchange.reply() == QString::fromLatin1(kReply.mid(1, kReply.size() - 2));
            const double t1 = nowMicroseconds();
            failures += !ok;
            if (!warmUp && ok)
                exchangeTimes.push_back(t1 - t0);
        }
    }

    const double rawMedian = figures::median(rawTimes);
    const double exchangeMedian = figures::median(exchangeTimes);
    // The raw median is the yardstick and 1.5 the factor allowed: at 20 us raw, SendCommand() may
    // take up to 30 us. Medians keep a few slow trips from deciding the outcome; the percentiles
    // in the note show those.
    figures::report("exchange overhead", exchangeMedian, rawMedian, "us", 1.5);
    figures::note("median round trip of %d: SendCommand %.1f us (p90 %.1f, p99 %.1f), raw "
                  "write-poll-read %.1f us (p90 %.1f, p99 %.1f); %d failed",
                  int(rawTimes.size()), exchangeMedian, figures::percentile(exchangeTimes, 90),
                  figures::percentile(exchangeTimes, 99), rawMedian,
                  figures::percentile(rawTimes, 90), figures::percentile(rawTimes, 99), failures);
    return 0;
}
