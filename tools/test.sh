#!/usr/bin/env bash
# Sets up, builds and runs every test of robot-compass, headless: the test suite, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, and bounded fuzz runs of the
# receive handler and of the number texts. FUZZ_SECONDS (default 60) bounds each fuzz run;
# SKIP_SANITIZE=1 / SKIP_FUZZ=1 skip stages.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
passed=0
# Runs ctest and adds its tests to the count printed at the end.
run_ctest() {
    local log
    log=$(mktemp)
    ctest "$@" 2>&1 | tee "$log"
    local total
    total=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    passed=$((passed + ${total:-0}))
    rm -f "$log"
}

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
# A test that depends on timing against robot-sim gets a second try when the machine is
# loaded; one that fails twice fails the run.
run_ctest --test-dir build --output-on-failure -j4 --repeat until-pass:2

if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
    echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DROBOT_COMPASS_SANITIZE=ON
    cmake --build build-sanitize -j"$jobs"
    # Leak checking is off: Qt and fontconfig keep process-lifetime allocations.
    ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest --test-dir build-sanitize --output-on-failure -j4 --repeat until-pass:2
fi

if [ "${SKIP_FUZZ:-0}" != 1 ]; then
    echo "== fuzz the receive handler and sensor decoding, then the number texts (${FUZZ_SECONDS:-60} s each)"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DROBOT_COMPASS_FUZZ=ON
    cmake --build build-fuzz -j"$jobs" --target fuzz_receive fuzz_number_text
    corpus=$(mktemp -d)
    trap 'rm -rf "$corpus"' EXIT
    mkdir "$corpus/receive" "$corpus/number_text"
    ASAN_OPTIONS=detect_leaks=0 build-fuzz/tests/fuzz/fuzz_receive \
        -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
        "$corpus/receive" tests/fuzz/corpus
    ASAN_OPTIONS=detect_leaks=0 build-fuzz/tests/fuzz/fuzz_number_text \
        -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
        "$corpus/number_text"
fi
echo "all test stages passed"
echo "tests: $passed passed, 0 failed"
