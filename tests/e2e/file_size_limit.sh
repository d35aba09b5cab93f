#!/usr/bin/env bash
# A recording that runs into a limit on the size of files (ulimit -f, prlimit --fsize): the
# write fails, the Recording popup says so in place of the counters, and the program runs on;
# Quit then ends it as usual, with the settings saved.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v prlimit > /dev/null || fail "prlimit is missing"

start_sender lim1 --name Lim1 --pattern counter --size 640x480
write_settings SelectedReceiverFamily Lim
start_program
expect_window received "100 400 grey"

# Room for about twenty DXT1 frames of 640 x 480 (153 600 bytes each); the settings and the
# log are far smaller.
LIMIT=$((3 * 1024 * 1024))
prlimit --pid "$PROGRAM_PID" --fsize=$LIMIT: || fail "prlimit refused"
mkdir "$WORK/movies"
MOVIE=$WORK/movies/limited.mov
start_recording "$WORK/movies" limited 640 480 0

limit_met() { grep -q "writing a chunk to the file" "$WORK/program.log" || process_ended "$PROGRAM_PID"; }
poll 60 limit_met || fail "the movie's writes did not fail at the limit"
process_running "$PROGRAM_PID" || fail "the program ended at the file-size limit"
[ "$(stat -c %s "$MOVIE")" -le "$LIMIT" ] || fail "the movie is larger than the limit"

# The popup's first line is the error, which runs across the whole popup (x 276..751); the
# counters end before its middle, and the set-up form has an empty field there.
status_spans_popup() {
    capture
    od -An -v -tu1 -w$((WIDTH * 3)) -j $((268 * WIDTH * 3)) -N $((14 * WIDTH * 3)) "$WORK/window.rgb" |
        awk '{ for (x = 276; x < 751; ++x) { f = x * 3 + 1
                   if ($f > 200 && $(f + 1) > 200 && $(f + 2) > 200) lit[int((x - 276) / 95)] = 1 } }
             END { for (s = 0; s < 5; ++s) if (!lit[s]) exit 1 }'
}
open_output_item "$OUTPUT_RECORD" "$RECORD_PROBE" "Recording popup"
if ! poll 10 status_spans_popup; then
    save_window_png limited
    fail "the popup does not show the error; see $WORK/limited.png"
fi
click_until_gone $RECORD_CLOSE_BOX $RECORD_PROBE recording-popup
close_menus $OUTPUT_PROBE

quit_by_menu
expect_saved SelectedReceiverFamily Lim RecordingPath "$WORK/movies"
echo "PASS: $(stat -c %s "$MOVIE") bytes of movie under a limit of $LIMIT"
