#pragma once

#include <QByteArray>
#include <cstdint>
#include <random>

// Random junk for the line between replies: printable characters, spaces, CR and LF, but
// never "<" or ">", which would open or close a reply frame on the host.
class LineNoise {
public:
    explicit LineNoise(std::uint32_t seed) : rng_(seed) {}

    // One to eight characters.
    QByteArray next();

private:
    std::mt19937 rng_;
};
