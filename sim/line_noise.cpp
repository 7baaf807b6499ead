/*
 * Draws a random length, then that many characters from a fixed alphabet; the same seed repeats
 * the same sequence of calls.
 */
#include "line_noise.h"

QByteArray LineNoise::next() {
    static const QByteArray alphabet = [] {
        QByteArray chars("\r\n");
        for (char c = ' '; c <= '~'; ++c) {
            if (c != '<' && c != '>')
                chars += c;
        }
        return chars;
    }();
    std::uniform_int_distribution<int> length(1, 8);
    // Both bounds are inclusive, hence the -1.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    QByteArray out;
    for (int n = length(rng_); n > 0; --n)
        out += alphabet[pick(rng_)];
    return out;
}
