// Arbitrary bytes from the line, through the receive handler and the scan's decoding.
// The first byte of the input chooses how the rest is cut into reads, so that frames split
// across reads are explored too. The line, the exchange and the store are made once; each
// input starts from their state after opening, reset as the program itself would reach it.
#include "command_exchange.h"
#include "compass_scan.h"
#include "fake_serial_port.h"
#include "reading_store.h"
#include "sensor_reply.h"

#include <QCoreApplication>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QCoreApplication *app = nullptr;
FakeSerialPort *port = nullptr;
CommandExchange *exchange = nullptr;

// The store after a reading: finite, in range, and the reading counted in its degree (the
// only entry of the tables a reading writes).
void checkStore(const ReadingStore &store) {
    if (!std::isfinite(store.adjX) || !std::isfinite(store.adjY) ||
        !std::isfinite(store.vecAngle) || !std::isfinite(store.maxRange))
        std::abort();
    if (store.vecAngle < 0 || store.vecAngle >= 360 || store.maxRange < 100)
        std::abort();
    const int degree = ReadingStore::degreeOf(store.vecAngle);
    if (store.dotCount[degree] <= 0 || store.rawDotCount[degree] != store.dotCount[degree])
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    app = new QCoreApplication(*argc, *argv);
    port = new FakeSerialPort;
    exchange = new CommandExchange(*port);
    // Only the receive handler is fuzzed: the time-out clock would tick into no exchange.
    exchange->TimerCmdTimeout().stop();
    exchange->openPort(QStringLiteral("/dev/fuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 32;
    // "<>" empties both the collected text and the reply, as they were after opening.
    port->deliver(QByteArrayLiteral("<>"));
    if (!exchange->reply().isEmpty() || !exchange->replyBuf().isEmpty())
        std::abort();
    ReadingStore store;

    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        const char *read = reinterpret_cast<const char *>(data + at);
        port->deliver(QByteArray::fromRawData(read, qsizetype(n)));
        if (exchange->replyBuf().size() > ReplyFramer::kMaxReplyBuf)
            std::abort();
        // The scan reads the reply once an exchange has ended: when a read held a ">".
        if (!std::memchr(read, '>', n))
            continue;
        if (const auto fields = decodeSensorReply(exchange->reply())) {
            // Offsets from the reply itself, so odd numbers reach the arithmetic as well.
            const double offset = (fields->s1 - fields->s2) * 1e-3;
            CompassScan::applyReading(store, *fields, offset, -offset, data[0] & 1);
            checkStore(store);
        }
    }
    return 0;
}
