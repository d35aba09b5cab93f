#!/usr/bin/env bash
# A pipe at the movie path: Start is refused at once, Stop returns to the set-up form, and an
# end signal while the refused recording still exists ends the program as File > Quit does.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

start_program
mkdir "$WORK/movies"
mkfifo "$WORK/movies/pipe.mov"

refusals() { grep -c "the output file is not a regular file" "$WORK/program.log" || true; }
refused() { [ "$(refusals)" -ge "$1" ]; }

start_recording "$WORK/movies" pipe 320 240 0
poll 20 refused 1 || fail "Start onto a pipe was not refused"
# Stop in the reopened popup; Close then shows that the window still answers.
open_output_item "$OUTPUT_RECORD" "$RECORD_PROBE" "Recording popup"
click $RECORD_STOP
click_until_gone $RECORD_CLOSE $RECORD_PROBE recording-popup
close_menus $OUTPUT_PROBE

start_recording "$WORK/movies" pipe 320 240 0
poll 20 refused 2 || fail "the second Start onto a pipe was not refused"
kill -TERM "$PROGRAM_PID"
expect_program_exit
[ -p "$WORK/movies/pipe.mov" ] || fail "the pipe was replaced"
expect_saved RecordingPath "$WORK/movies" VideoRecordingWidth 320 VideoRecordingHeight 240
echo "PASS"
