#!/usr/bin/env bash
# Ctrl-C during a recording: the program ends as File > Quit does. The movie gets its trailer
# and decodes in FFmpeg, and the settings are written.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

start_sender sig1 --name Sig1 --pattern counter --size 640x480
write_settings SelectedReceiverFamily Sig
start_program
expect_window received "100 400 grey"

mkdir "$WORK/movies"
MOVIE=$WORK/movies/interrupted.mov
start_recording "$WORK/movies" interrupted 640 480 0
# Twenty DXT1 frames of 640 x 480 (153 600 bytes each) are in the file.
movie_grown() { [ -s "$MOVIE" ] && [ "$(stat -c %s "$MOVIE")" -gt $((20 * 153600)) ]; }
poll 60 movie_grown || fail "the recording did not reach twenty frames"
movie_complete "$MOVIE" && fail "the movie was complete before the signal"

kill -INT "$PROGRAM_PID"
expect_program_exit

movie_complete "$MOVIE" || fail "the movie has no index after Ctrl-C"
packets=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$MOVIE")
[ "$packets" -ge 20 ] || fail "only $packets frames in the movie"
ffmpeg -v error -i "$MOVIE" -fps_mode passthrough -enc_time_base 1:90000 -f null - 2> "$WORK/decode.err"
[ ! -s "$WORK/decode.err" ] || fail "decoding: $(cat "$WORK/decode.err")"
expect_saved SelectedReceiverFamily Sig RecordingPath "$WORK/movies" VideoRecordingWidth 640 VideoRecordingHeight 480
echo "PASS: $packets frames"
