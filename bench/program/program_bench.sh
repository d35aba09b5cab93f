#!/usr/bin/env bash
# The program as a user runs it: the real executable on a virtual display of its own, showing
# the family Load (two senders of 1280 x 720 at 60 fps, patterns counter and bars), driven
# with real pointer and key input through the end-to-end helpers. Cases:
#   direct  records 1024 x 768 at 60, the composition's size (no scaling), popup closed
#   open    records 1920 x 1080 at 60 ("Hap - Snappy") with the Recording popup left open
#   closed  the same, the popup closed after Start and opened again for Stop
#   4k      records 3840 x 2160 at 30, popup closed
#   16k     records 16000 x 16000 at 30, popup closed: its longest frame time is how long Start
#           holds the window (not among the defaults: it takes a gigabyte and a core for seconds)
#   shown   not recording, the two senders shown
#   small   not recording, one 640 x 480 sender at 30 fps shown with the Recording popup open
# Each case runs SECONDS (from Start to Stop when recording) and reports the loop's frame rate
# and 99th percentile frame time (from one iteration of the main loop to the next, timed by
# frame_times.c preloaded into the program, also for frames that skip their swap), the
# program's CPU use (user + system, all threads, in cores) and its main thread's apart and,
# for a recording, the movie read with ffprobe: frames kept (frames / (timestamp span /
# period + 1)), the first gap and the largest gap between frames, and the processor time per
# recorded frame (the program's CPU time over the frames the movie got in the same window;
# with direct among the cases, also each other recording's over direct's of the same round).
# With several executables the runs alternate between them, so each round sees the same
# machine; medians of RUNS with min and max, and ratios of the medians to the first
# executable's.
#   bench/program/program_bench.sh [-n RUNS] [-s SECONDS] [-c "CASE ..."] [EXECUTABLE...]
#   (defaults: 3 runs of 10 s, every case, build/bin/vexal-preview)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
source "$ROOT/tests/e2e/lib.sh"
RUNS=3
SECONDS_MEASURED=10
CASES="direct open closed 4k shown small"
while getopts "n:s:c:" option; do
    case $option in
        n) RUNS=$OPTARG ;;
        s) SECONDS_MEASURED=$OPTARG ;;
        c) CASES=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- "$ROOT/build/bin/vexal-preview"
SENDER=$(dirname "$1")/texshare-send
[ -x "$SENDER" ] || SENDER=$ROOT/build/bin/texshare-send
[ -x "$SENDER" ] || { echo "no texshare-send beside $1 or in build/bin" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexal-program.XXXXXX")
export VEXAL_TEXSHARE_SCOPE="program$$"
BACKGROUND=()
PROGRAM_PID=
WINDOW=
on_exit e2e_cleanup
start_display

cc -O2 -shared -fPIC -o "$WORK/frame_times.so" "$HERE/frame_times.c" -ldl
names=("$@")
for i in "${!names[@]}"; do
    mkdir -p "$WORK/app$i"
    cp "${names[$i]}" "$WORK/app$i/vexal-preview"
done

start_sender load1 --name Load1 --pattern counter --size 1280x720 --fps 60
start_sender load2 --name Load2 --pattern bars --size 1280x720 --fps 60
start_sender small1 --name Small1 --pattern counter --size 640x480 --fps 30

TICKS=$(getconf CLK_TCK)
now_us() { echo $(($(date +%s%N) / 1000)); }

# launch INDEX FAMILY [KEY VALUE ...]: executable INDEX from a fresh data folder with these
# settings, its loop iterations timed into $WORK/frames; waits past start-up.
launch() {
    APP_DIR=$WORK/app$1
    local family=$2
    shift 2
    rm -rf "$APP_DIR/data" "$APP_DIR/imgui.ini"
    write_settings SelectedReceiverFamily "$family" "$@"
    rm -f "$WORK/frames"
    LD_PRELOAD="$WORK/frame_times.so" VEXAL_BENCH_FRAME_TIMES="$WORK/frames" start_program
    sleep 2
}

# Window marks: the time and the CPU ticks of the program and of its main thread (whose
# thread id is the process id).
mark_start() {
    START_US=$(now_us)
    START_TICKS=$(cpu_ticks "$PROGRAM_PID")
    START_MAIN_TICKS=$(cpu_ticks "$PROGRAM_PID/task/$PROGRAM_PID")
}
mark_stop() {
    STOP_US=$(now_us)
    STOP_TICKS=$(cpu_ticks "$PROGRAM_PID")
    STOP_MAIN_TICKS=$(cpu_ticks "$PROGRAM_PID/task/$PROGRAM_PID")
}

# click_marking X Y MARK: a click as click gives it, with MARK run just before the button's
# release, when the popup's buttons act: the window then starts or ends with Start or Stop.
click_marking() {
    xdotool mousemove --window "$WINDOW" "$1" "$2"
    sleep 0.15
    xdotool mousedown 1
    sleep 0.1
    "$3"
    xdotool mouseup 1
    sleep 0.15
}

# record KEY VALUE...: appends the measurement's values to $WORK/results/CASE.INDEX.KEY.
record() {
    while [ $# -ge 2 ]; do
        echo "$2" >> "$WORK/results/$CASE.$INDEX.$1"
        shift 2
    done
}

# The loop between the marks: frames a second, 99th percentile and longest frame time (ms),
# from the iterations that ended inside the window; and the CPU use in cores, the program's
# and its main thread's.
record_loop() {
    awk -v a="$START_US" -v b="$STOP_US" '$1 >= a && $1 <= b' "$WORK/frames" > "$WORK/window"
    awk 'NR > 1 { print ($1 - last) / 1000 } { last = $1 }' "$WORK/window" | sort -g > "$WORK/intervals"
    local fps p99 longest
    fps=$(awk '{ t[NR] = $1 } END { printf "%.2f\n", (NR > 1 ? (NR - 1) * 1e6 / (t[NR] - t[1]) : 0) }' "$WORK/window")
    read -r p99 longest < <(awk '{ d[NR] = $1 } END { k = int(0.99 * NR + 0.999999)
        printf "%.1f %.1f\n", NR ? d[k] : 0, NR ? d[NR] : 0 }' "$WORK/intervals")
    record fps "$fps" p99_ms "$p99" longest_ms "$longest"
    local us=$((STOP_US - START_US))
    record cores "$(awk -v t=$((STOP_TICKS - START_TICKS)) -v hz="$TICKS" -v us="$us" \
                        'BEGIN { printf "%.3f\n", t / hz / (us / 1e6) }')"
    record main_cores "$(awk -v t=$((STOP_MAIN_TICKS - START_MAIN_TICKS)) -v hz="$TICKS" -v us="$us" \
                             'BEGIN { printf "%.3f\n", t / hz / (us / 1e6) }')"
}

# record_movie MOVIE FPS: frames, frames kept (%), first gap and largest gap (ms), and the
# program's CPU time per frame (ms) over the frames of the window: the movie's time starts at
# its first frame, written just after Start, so those are the frames less than the window's
# length after it.
record_movie() {
    local movie
    movie=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 "$1" | sort -n |
        awk -v fps="$2" -v window_ms=$(((STOP_US - START_US) / 1000)) '{ p[n++] = $1 }
            END { if (n < 2) { print n " 0 0 0 " n; exit }
                  period = 90000 / fps; first = (p[1] - p[0]) / 90; largest = 0; inside = 1
                  for (i = 1; i < n; ++i) {
                      if ((p[i] - p[i - 1]) / 90 > largest) largest = (p[i] - p[i - 1]) / 90
                      if ((p[i] - p[0]) / 90 < window_ms) ++inside }
                  printf "%d %.2f %.1f %.1f %d\n", n, 100 * n / ((p[n - 1] - p[0]) / period + 1), first, largest, inside }')
    local frames kept first largest inside
    read -r frames kept first largest inside <<< "$movie"
    record movie_frames "$frames" kept_pct "$kept" first_gap_ms "$first" largest_gap_ms "$largest"
    record cpu_ms_frame "$(awk -v t=$((STOP_TICKS - START_TICKS)) -v hz="$TICKS" -v n="$inside" \
                               'BEGIN { printf "%.1f\n", n ? 1000 * t / hz / n : 0 }')"
}

# recording WIDTH HEIGHT FPS open|closed: Output > Record..., a file name typed, Start; after
# SECONDS, Stop (with the popup opened again when it was closed); the movie is read back.
recording() {
    local width=$1 height=$2 fps=$3 popup=$4 folder=$WORK/movies/$CASE-$RUN-$INDEX
    mkdir -p "$folder"
    launch "$INDEX" Load RecordingPath "$folder" VideoRecordingWidth "$width" VideoRecordingHeight "$height" \
        VideoRecordingFPS "$fps" VideoRecordingCodec "Hap - Snappy"
    open_output_item "$OUTPUT_RECORD" "$RECORD_PROBE" "Recording popup"
    type_into $RECORD_NAME movie
    click_marking $RECORD_START mark_start
    poll 20 test -s "$folder/movie.mov" || fail "Start made no movie in $folder"
    if [ "$popup" = closed ]; then
        click_until_gone $RECORD_CLOSE_BOX $RECORD_PROBE recording-popup
        close_menus $OUTPUT_PROBE
    fi
    sleep "$(awk -v s="$SECONDS_MEASURED" -v a="$START_US" -v b="$(now_us)" 'BEGIN { r = s - (b - a) / 1e6; print (r > 0 ? r : 0) }')"
    [ "$popup" = open ] || open_output_item "$OUTPUT_RECORD" "$RECORD_PROBE" "Recording popup"
    click_marking $RECORD_STOP mark_stop
    poll 30 movie_complete "$folder/movie.mov" || fail "$folder/movie.mov was not completed by Stop"
    stop_process "$PROGRAM_PID"
    PROGRAM_PID=
    record_loop
    record_movie "$folder/movie.mov" "$fps"
}

# showing FAMILY popup|none: not recording; the family shown, the Recording popup open or not.
showing() {
    launch "$INDEX" "$1"
    [ "$2" = none ] || open_output_item "$OUTPUT_RECORD" "$RECORD_PROBE" "Recording popup"
    mark_start
    sleep "$SECONDS_MEASURED"
    mark_stop
    stop_process "$PROGRAM_PID"
    PROGRAM_PID=
    record_loop
}

measure_case() {
    case $CASE in
        direct) recording 1024 768 60 closed ;;
        open) recording 1920 1080 60 open ;;
        closed) recording 1920 1080 60 closed ;;
        4k) recording 3840 2160 30 closed ;;
        16k) recording 16000 16000 30 closed ;;
        shown) showing Load none ;;
        small) showing Small popup ;;
        *) fail "unknown case $CASE" ;;
    esac
}

describe() {
    case $1 in
        direct) echo "1024 x 768 / 60 recorded (the composition's size), popup closed" ;;
        open) echo "1920 x 1080 / 60 recorded, popup left open" ;;
        closed) echo "1920 x 1080 / 60 recorded, popup closed after Start, opened for Stop" ;;
        4k) echo "3840 x 2160 / 30 recorded, popup closed" ;;
        16k) echo "16000 x 16000 / 30 recorded, popup closed" ;;
        shown) echo "not recording, two 1280 x 720 / 60 senders shown" ;;
        small) echo "not recording, one 640 x 480 / 30 sender shown, Recording popup open" ;;
    esac
}

mkdir -p "$WORK/results" "$WORK/movies"
for RUN in $(seq 1 "$RUNS"); do
    for CASE in $CASES; do
        for INDEX in "${!names[@]}"; do
            measure_case
            echo "run $RUN, $CASE, executable $((INDEX + 1)):" \
                 "$(for f in "$WORK/results/$CASE.$INDEX".*; do printf '%s %s  ' "${f##*.}" "$(tail -n 1 "$f")"; done)"
        done
    done
done

# Each other recording's CPU time per frame over direct's, round by round, executable by executable.
if [[ " $CASES " == *" direct "* ]]; then
    for CASE in $CASES; do
        for i in "${!names[@]}"; do
            [ "$CASE" != direct ] && [ -f "$WORK/results/$CASE.$i.cpu_ms_frame" ] || continue
            paste "$WORK/results/$CASE.$i.cpu_ms_frame" "$WORK/results/direct.$i.cpu_ms_frame" |
                awk '{ printf "%.2f\n", ($2 > 0 ? $1 / $2 : 0) }' > "$WORK/results/$CASE.$i.vs_direct"
        done
    done
fi

# median, min and max of a file of numbers
summary() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
echo
for i in "${!names[@]}"; do echo "executable $((i + 1)): ${names[$i]}"; done
for CASE in $CASES; do
    echo
    echo "== $CASE: $(describe "$CASE") ($RUNS runs of $SECONDS_MEASURED s; median [min-max], ratio of medians to the first)"
    for metric in fps p99_ms longest_ms cores main_cores movie_frames kept_pct first_gap_ms largest_gap_ms \
                  cpu_ms_frame vs_direct; do
        [ -f "$WORK/results/$CASE.0.$metric" ] || continue
        line=$(printf '%-15s' "$metric")
        first=
        for i in "${!names[@]}"; do
            read -r median low high < <(summary "$WORK/results/$CASE.$i.$metric")
            first=${first:-$median}
            line="$line  $((i + 1)): $median [$low-$high]"
            [ "$i" -eq 0 ] || line="$line ($(awk -v m="$median" -v f="$first" 'BEGIN { if (f != 0) printf "%.2f", m / f; else printf "-" }') x)"
        done
        echo "$line"
    done
done
echo "PASS"
