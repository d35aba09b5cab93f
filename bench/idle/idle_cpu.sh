#!/usr/bin/env bash
# Idle cost of the program: the real executable on a virtual display of its own, no senders,
# nothing touched. Prints the CPU time it used over each run's window as a share of one core,
# then the median, min and max of the runs.
#   bench/idle/idle_cpu.sh [EXECUTABLE] [RUNS] [SECONDS]   (defaults: build/bin/vexal-preview 3 10)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
source "$ROOT/scripts/processes.sh"
PROGRAM=$(realpath "${1:-$ROOT/build/bin/vexal-preview}")
RUNS=${2:-3}
SECONDS_MEASURED=${3:-10}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexal-idle.XXXXXX")
XVFB_PID=
APP_PID=
cleanup() {
    stop_process "$APP_PID"
    stop_process "$XVFB_PID"
    rm -rf "$WORK"
}
on_exit cleanup

start_xvfb "$WORK" || { echo "Xvfb did not start" >&2; exit 1; }
export VEXAL_TEXSHARE_SCOPE="idle$$"
mkdir -p "$WORK/app"
cp "$PROGRAM" "$WORK/app/vexal-preview"

# User plus system time of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
window_up() { xdotool search --onlyvisible --pid "$APP_PID" --name '^Vexal Preview$' > /dev/null 2>&1; }

TICKS=$(getconf CLK_TCK)
shares=()
for run in $(seq 1 "$RUNS"); do
    rm -rf "$WORK/app/data"
    (cd "$WORK" && exec "$WORK/app/vexal-preview") > "$WORK/program.log" 2>&1 &
    APP_PID=$!
    poll 30 window_up || { echo "the window did not appear" >&2; cat "$WORK/program.log" >&2; exit 1; }
    sleep 2   # past start-up
    before=$(cpu_ticks "$APP_PID")
    start=$(date +%s.%N)
    sleep "$SECONDS_MEASURED"
    after=$(cpu_ticks "$APP_PID")
    end=$(date +%s.%N)
    share=$(awk -v t=$((after - before)) -v hz="$TICKS" -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", t / hz / (b - a) }')
    echo "run $run: $share of a core"
    shares+=("$share")
    stop_process "$APP_PID"
    APP_PID=
done
printf '%s\n' "${shares[@]}" | sort -g |
    awk '{ v[NR] = $1 } END { printf "idle CPU, share of one core over %d runs: median %.3f, min %.3f, max %.3f\n", NR, v[int((NR + 1) / 2)], v[1], v[NR] }'
