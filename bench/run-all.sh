#!/usr/bin/env bash
# Builds the benchmarks if needed and runs them all, printing every figure beside its limit.
#
#   bench/run-all.sh [--quick] [BUILD_DIR]
#
# BUILD_DIR defaults to build-bench in the repository (configured RelWithDebInfo if new).
# --quick takes smaller counts (memory: 5,000 scans instead of 100,000; steering: 5 turns
# instead of 20; about five minutes in all instead of about twenty). A missed goal is
# reported, not an error: the exit status is non-zero only when a benchmark could not run or
# a figure was not measured (printed as "not measured: why", never as a 0).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build-bench
quick=0
for arg in "$@"; do
    case $arg in
    --quick) quick=1 ;;
    -h | --help)
        sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    -*)
        echo "run-all: unknown option $arg" >&2
        exit 2
        ;;
    *) build=$arg ;;
    esac
done

"$repo/bench/setup-deps.sh"
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target robot-sim bench_exchange_roundtrip \
    bench_exchange_wait bench_redraw bench_startup bench_run bench_reconnect \
    bench_calibration bench_mqtt bench_steering bench_learning bench_stop_on_release bench_fleet bench_plot >/dev/null

if ((quick)); then
    roundtrip_rounds=5 wait_commands=2 redraw_frames=500 startup_runs=5
    idle_seconds=3 throughput_seconds=3 memory_scans=5000 fuzz_seconds=5 reconnect_cycles=3
    fit_repeats=50 mqtt_seconds=3 deadman_commands=3 restart_cycles=2 steering_targets=5
    release_times=10
    plot_seconds=3
else
    roundtrip_rounds=20 wait_commands=6 redraw_frames=2000 startup_runs=15
    idle_seconds=10 throughput_seconds=10 memory_scans=100000 fuzz_seconds=20 reconnect_cycles=10
    fit_repeats=200 mqtt_seconds=10 deadman_commands=10 restart_cycles=5 steering_targets=20
    release_times=30
    plot_seconds=10
fi

export QT_QPA_PLATFORM=offscreen
# A private runtime directory keeps Qt from complaining about a missing or shared one.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

# Inputs a second of the libFuzzer targets, built with clang and the sanitizers as CI builds
# them (in build-fuzz, which tools/test.sh shares).
fuzz_rates() {
    if ! command -v clang++ >/dev/null; then
        not_measured "fuzzing, receive" "no clang++ to build the fuzz targets"
        return
    fi
    local fuzz_build=$repo/build-fuzz corpus line rate
    if [[ ! -f $fuzz_build/CMakeCache.txt ]]; then
        CC=clang CXX=clang++ cmake -S "$repo" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DROBOT_COMPASS_FUZZ=ON >/dev/null
    fi
    if ! cmake --build "$fuzz_build" -j"$(nproc)" --target fuzz_receive fuzz_number_text >/dev/null; then
        not_measured "fuzzing, receive" "the fuzz targets did not build"
        return
    fi
    for target in fuzz_receive fuzz_number_text; do
        corpus=$(mktemp -d)
        seeds=()
        [[ $target == fuzz_receive ]] && seeds=("$repo/tests/fuzz/corpus")
        line=$(ASAN_OPTIONS=detect_leaks=0 "$fuzz_build/tests/fuzz/$target" \
            -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 |
            grep -E '[[:space:]]DONE[[:space:]]' | tail -n 1 || true)
        rm -rf "$corpus"
        rate=$(sed -n 's/.*exec\/s: \([0-9][0-9]*\).*/\1/p' <<<"$line")
        # A rate of 0 is libFuzzer saying nothing ran, not a figure.
        if [[ -z $rate || $rate == 0 ]]; then
            if [[ $target == fuzz_receive ]]; then
                not_measured "fuzzing, receive" "libFuzzer printed no rate (its DONE line: ${line:-none})"
            else
                not_measured "fuzzing, number texts" "libFuzzer printed no rate (its DONE line: ${line:-none})"
            fi
        elif [[ $target == fuzz_receive ]]; then
            awk -v r="$rate" 'BEGIN { printf "%-22s %10.4g %-8s vs limit %10.4g %-8s ratio %8.4f  (goal >= 1)  %s\n", "fuzzing, receive", r, "inputs/s", 100000, "inputs/s", r / 100000, (r >= 100000 ? "met" : "MISSED") }'
        else
            echo "    the number texts' target: $rate inputs/s"
        fi
    done
    echo "    libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, $fuzz_seconds s each from the seed corpus"
}

failed=0
# A figure that could not be taken: said so with the reason, and the run fails.
not_measured() {
    printf '%-22s not measured: %s\n' "$1" "$2"
    echo "run-all: $1 was not measured: $2" >&2
    failed=1
}
run() {
    local out
    out=$(mktemp)
    # The offscreen platform cannot raise windows or pass on size hints, and says so.
    if ! "$@" 2> >(grep -v -e 'does not support raise()' -e 'does not support propagateSizeHints()' >&2) |
        tee "$out"; then
        echo "run-all: $(basename "$1") did not run to the end" >&2
        failed=1
    fi
    # A figure a benchmark could not take (figures::notMeasured) fails the run as well.
    if grep -q ' not measured: ' "$out"; then
        echo "run-all: $(basename "$1") could not measure every figure" >&2
        failed=1
    fi
    rm -f "$out"
}

b=$build/bench
echo "robot-compass benchmarks ($(date -u +%Y-%m-%d), $(nproc) CPUs$( ((quick)) && echo ', quick'))"
run "$b/exchange/bench_exchange_roundtrip" "$roundtrip_rounds"
run "$b/exchange/bench_exchange_wait" "$wait_commands"
run "$b/run/bench_run" idle "$idle_seconds"
run "$b/redraw/bench_redraw" "$redraw_frames"
run "$b/run/bench_run" throughput "$throughput_seconds"
run "$b/startup/bench_startup" "$startup_runs"
fuzz_rates
run "$b/run/bench_run" memory "$memory_scans"
run "$b/reconnect/bench_reconnect" "$reconnect_cycles"
run "$b/calibration/bench_calibration" "$fit_repeats"
run "$b/mqtt/bench_mqtt" throughput "$mqtt_seconds"
run "$b/mqtt/bench_mqtt" deadman "$deadman_commands"
run "$b/mqtt/bench_mqtt" restart "$restart_cycles"
run "$b/mqtt/bench_mqtt" fleet "$mqtt_seconds"
run "$b/fleet/bench_fleet" "$mqtt_seconds" 50
run "$b/steering/bench_steering" "$steering_targets"
# --quick: the bench robot, the laggy one and the fast one only.
if [ "$steering_targets" -lt 20 ]; then
    run "$b/steering/bench_learning" "$steering_targets" 0 1 4
else
    run "$b/steering/bench_learning" "$steering_targets"
fi
run "$b/keys/bench_stop_on_release" "$release_times"
# The windows' drawing on a real X server with a window manager: offscreen, drawing costs
# about half of what it costs there.
with_wm=$repo/tests/support/with-window-manager.sh
run "$with_wm" "$b/plot/bench_plot" windows "$plot_seconds"
run "$with_wm" "$b/plot/bench_plot" player "$plot_seconds"
exit "$failed"
