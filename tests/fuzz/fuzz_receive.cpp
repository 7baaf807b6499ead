// Arbitrary bytes from the line, through the receive handler and the scan's decoding.
// The first byte of the input chooses how the rest is cut into reads, so that frames split
// across reads are explored too.
#include "command_exchange.h"
#include "compass_scan.h"
#include "fake_serial_port.h"
#include "reading_store.h"
#include "sensor_reply.h"

#include <QCoreApplication>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

QCoreApplication *app = nullptr;

void checkStore(const ReadingStore &store) {
    if (!std::isfinite(store.adjX) || !std::isfinite(store.adjY) ||
        !std::isfinite(store.vecAngle) || !std::isfinite(store.maxRange))
        std::abort();
    if (store.vecAngle < 0 || store.vecAngle >= 360 || store.maxRange < 100)
        std::abort();
    for (int i = 0; i < ReadingStore::kDegrees; ++i)
        if (store.dotCount[i] < 0 || store.rawDotCount[i] < 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    app = new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 32;
    FakeSerialPort port;
    CommandExchange exchange(port);
    exchange.openPort(QStringLiteral("/dev/fuzz"));
    ReadingStore store;

    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        port.deliver(QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(n)));
        if (exchange.replyBuf().size() > ReplyFramer::kMaxReplyBuf)
            std::abort();
        if (const auto fields = decodeSensorReply(exchange.reply())) {
            // Offsets from the reply itself, so odd numbers reach the arithmetic as well.
            const double offset = (fields->s1 - fields->s2) * 1e-3;
            CompassScan::applyReading(store, *fields, offset, -offset, data[0] & 1);
            checkStore(store);
        }
    }
    return 0;
}
