#!/usr/bin/env bash
# A window resized while recording: the movie keeps the recording's size, and no frame of it
# shows an image older than the frame before it (each resize makes the composition and its
# read-back again). A counter sender makes every composed image one of its own.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

start_sender cnt1 --name Cnt1 --pattern counter --size 640x480 --fps 60
write_settings SelectedReceiverFamily Cnt
start_program
COUNTER_CELL="0 17 1024 768"
readable_counter() { [ "$(window_counter $COUNTER_CELL)" != unreadable ]; }
poll 20 readable_counter || fail "the counter cannot be read in the window"

mkdir "$WORK/movies"
MOVIE=$WORK/movies/resized.mov
start_recording "$WORK/movies" resized 1280 720 0
poll 20 test -s "$MOVIE" || fail "Start made no movie"
sleep 1
# Six resizes 0.7 s apart, back to the window's own size last, where the popup's controls are.
for size in "900 700" "1024 768" "900 700" "1024 768" "900 700" "1024 768"; do
    xdotool windowsize "$WINDOW" $size
    sleep 0.7
done
poll 20 readable_counter || fail "the counter cannot be read after the resizes"
sleep 1
open_output_item "$OUTPUT_RECORD" "$RECORD_PROBE" "Recording popup"
click $RECORD_STOP
poll 20 movie_complete "$MOVIE" || fail "the movie was not completed by Stop"

stream=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$MOVIE")
[ "$stream" = "1280,720" ] || fail "the movie is $stream, not 1280,720"
# An image that comes back after another one is older than the frame before it.
ffmpeg -v error -i "$MOVIE" -fps_mode passthrough -f framemd5 - | grep -v '^#' | awk -F, '{ print $6 }' > "$WORK/hashes"
frames=$(wc -l < "$WORK/hashes")
[ "$frames" -ge 60 ] || fail "only $frames frames in the movie"
awk '{ if ($1 != last && ($1 in seen)) { print "frame " NR " repeats frame " seen[$1] " after another image"; exit 1 }
       seen[$1] = NR; last = $1 }' "$WORK/hashes" > "$WORK/order-problem" ||
    fail "$(cat "$WORK/order-problem")"
echo "$frames frames, none older than the one before"

click_until_gone $RECORD_CLOSE $RECORD_PROBE recording-popup
close_menus $OUTPUT_PROBE
quit_by_menu
echo "PASS"
