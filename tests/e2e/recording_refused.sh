#!/usr/bin/env bash
# A pipe at the movie path: Start is refused at once, Stop returns to the set-up form, and an
# end signal while the refused recording still exists ends the program as File > Quit does.
# Sizes no movie holds: refused at Start, the movie already at the path left byte for byte,
# no file made, no memory taken, and the window answers all along.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

start_program
mkdir "$WORK/movies"
mkfifo "$WORK/movies/pipe.mov"

refusals() { grep -c "the output file is not a regular file" "$WORK/program.log" || true; }
refused() { [ "$(refusals)" -ge "$1" ]; }
too_large() { [ "$(grep -c "is too large for a movie" "$WORK/program.log" || true)" -ge "$1" ]; }
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$PROGRAM_PID/status"; }

# Stop in the reopened popup; Close then shows that the window still answers.
stop_refused() {
    open_output_item "$OUTPUT_RECORD" "$RECORD_PROBE" "Recording popup"
    click $RECORD_STOP
    click_until_gone $RECORD_CLOSE $RECORD_PROBE recording-popup
    close_menus $OUTPUT_PROBE
}

start_recording "$WORK/movies" pipe 320 240 0
poll 20 refused 1 || fail "Start onto a pipe was not refused"
stop_refused

# Wider than a QuickTime track, over an earlier movie.
head -c 100000 /dev/urandom > "$WORK/movies/keep.mov"
cp "$WORK/movies/keep.mov" "$WORK/earlier.mov"
start_recording "$WORK/movies" keep 65536 10 0
poll 20 too_large 1 || fail "Start at 65536 x 10 was not refused as too large"
cmp -s "$WORK/movies/keep.mov" "$WORK/earlier.mov" || fail "the earlier movie was changed"
stop_refused

# Far beyond any movie: its three frames would take 5 GB each.
before=$(resident_kb)
start_recording "$WORK/movies" huge 100000 100000 0
poll 20 too_large 2 || fail "Start at 100000 x 100000 was not refused as too large"
after=$(resident_kb)
[ "$after" -lt $((before + 262144)) ] || fail "resident memory grew from $before kB to $after kB"
[ ! -e "$WORK/movies/huge.mov" ] || fail "a refused Start made a file"
stop_refused

start_recording "$WORK/movies" pipe 320 240 0
poll 20 refused 2 || fail "the second Start onto a pipe was not refused"
kill -TERM "$PROGRAM_PID"
expect_program_exit
[ -p "$WORK/movies/pipe.mov" ] || fail "the pipe was replaced"
expect_saved RecordingPath "$WORK/movies" VideoRecordingWidth 320 VideoRecordingHeight 240
echo "PASS"
