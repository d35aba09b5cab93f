#!/usr/bin/env bash
# Idle cost of the program: the real executable on a virtual display of its own, no senders,
# nothing touched. Measures the CPU time (user + system, all threads) it uses over a window of
# SECONDS as a share of one core, RUNS times, and prints the median, min and max. With several
# executables (for example an older build), the runs alternate between them so that each
# round sees the same machine, and the medians are also given as ratios to the first one's.
#   bench/idle/idle_cpu.sh [-n RUNS] [-s SECONDS] [EXECUTABLE...]
#   (defaults: 3 runs of 10 s, build/bin/vexal-preview)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
source "$ROOT/scripts/processes.sh"
RUNS=3
SECONDS_MEASURED=10
while getopts "n:s:" option; do
    case $option in
        n) RUNS=$OPTARG ;;
        s) SECONDS_MEASURED=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- "$ROOT/build/bin/vexal-preview"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexal-idle.XXXXXX")
XVFB_PID=
APP_PID=
cleanup() {
    stop_process "$APP_PID"
    stop_process "$XVFB_PID"
    rm -rf "$WORK"
}
on_exit cleanup
start_xvfb "$WORK" || { echo "Xvfb did not start: $(cat "$WORK/xvfb.log")" >&2; exit 1; }
export VEXAL_TEXSHARE_SCOPE="idle$$"

names=("$@")
programs=()
for i in "${!names[@]}"; do
    mkdir -p "$WORK/app$i"
    cp "${names[$i]}" "$WORK/app$i/vexal-preview"
    programs+=("$WORK/app$i/vexal-preview")
done

window_up() { xdotool search --onlyvisible --pid "$APP_PID" --name '^Vexal Preview$' > /dev/null 2>&1; }
TICKS=$(getconf CLK_TCK)

# measure PROGRAM: one run, from a fresh data folder; prints the share of a core.
measure() {
    rm -rf "$(dirname "$1")/data"
    (cd "$WORK" && exec "$1") > "$WORK/program.log" 2>&1 &
    APP_PID=$!
    poll 30 window_up || { echo "the window did not appear" >&2; cat "$WORK/program.log" >&2; exit 1; }
    sleep 2   # past start-up
    local before start after end
    before=$(cpu_ticks "$APP_PID")
    start=$(date +%s.%N)
    sleep "$SECONDS_MEASURED"
    after=$(cpu_ticks "$APP_PID")
    end=$(date +%s.%N)
    stop_process "$APP_PID"
    APP_PID=
    awk -v t=$((after - before)) -v hz="$TICKS" -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", t / hz / (b - a) }'
}

for run in $(seq 1 "$RUNS"); do
    for i in "${!programs[@]}"; do
        share=$(measure "${programs[$i]}")
        echo "run $run, executable $((i + 1)): $share of a core"
        echo "$share" >> "$WORK/shares$i"
    done
done
first_median=
for i in "${!programs[@]}"; do
    median=$(sort -g "$WORK/shares$i" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    first_median=${first_median:-$median}
    sort -g "$WORK/shares$i" |
        awk -v name="$((i + 1)) (${names[$i]})" -v base="$first_median" -v runs="$RUNS" -v s="$SECONDS_MEASURED" \
            '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)]
               printf "executable %s: idle CPU over %d runs of %d s, share of one core: median %.3f, min %.3f, max %.3f (%.2f x the first)\n",
                      name, runs, s, m, v[1], v[NR], (base > 0 ? m / base : 0) }'
done
