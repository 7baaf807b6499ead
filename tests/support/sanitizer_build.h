#pragma once

#include <csignal>

// AddressSanitizer handles these signals itself in the sanitizer build: the program's
// emergency stop hands them on to it, and it reports the fault and ends the process with its
// own exit status, 1, instead of the signal's.
constexpr bool sanitizerEndsOn(int signalNumber) {
#if defined(__SANITIZE_ADDRESS__)
    return signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE;
#else
    (void)signalNumber;
    return false;
#endif
}
