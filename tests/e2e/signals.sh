#!/usr/bin/env bash
# The end signals during a recording: the program ends as File > Quit does, the movie gets
# its trailer and decodes in FFmpeg, and the settings are written. A Ctrl-C; a closing
# terminal (SIGHUP, SIGCONT and SIGHUP again, back to back); SIGTERM while the folder chooser
# is open.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

start_sender sig1 --name Sig1 --pattern counter --size 640x480
mkdir "$WORK/movies"

# Twenty DXT1 frames of 640 x 480 (153 600 bytes each) are in the file.
movie_grown() { [ -s "$MOVIE" ] && [ "$(stat -c %s "$MOVIE")" -gt $((20 * 153600)) ]; }

# record NAME: a fresh start whose settings hold only the family; records NAME.mov until it
# holds twenty frames.
record() {
    write_settings SelectedReceiverFamily Sig
    start_program
    expect_window received "100 400 grey"
    MOVIE=$WORK/movies/$1.mov
    start_recording "$WORK/movies" "$1" 640 480 0
    poll 60 movie_grown || fail "$1: the recording did not reach twenty frames"
    if movie_complete "$MOVIE"; then fail "$1: the movie was complete before the signal"; fi
}

# ended_as_quit WHAT: the program ended with status 0, the movie is whole and the settings
# of this run were written.
ended_as_quit() {
    expect_program_exit
    movie_complete "$MOVIE" || fail "the movie has no index after $1"
    local packets
    packets=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$MOVIE")
    [ "$packets" -ge 20 ] || fail "$1: only $packets frames in the movie"
    ffmpeg -v error -i "$MOVIE" -fps_mode passthrough -enc_time_base 1:90000 -f null - 2> "$WORK/decode.err"
    [ ! -s "$WORK/decode.err" ] || fail "$1: decoding: $(cat "$WORK/decode.err")"
    expect_saved SelectedReceiverFamily Sig RecordingPath "$WORK/movies" VideoRecordingWidth 640 VideoRecordingHeight 480
    echo "$1: $packets frames"
}

record interrupted
kill -INT "$PROGRAM_PID"
ended_as_quit "Ctrl-C"

record hung-up
kill -HUP "$PROGRAM_PID"; kill -CONT "$PROGRAM_PID"; kill -HUP "$PROGRAM_PID"
ended_as_quit "a closing terminal"

# Output > Screenshot > Browse...: the chooser holds the main loop until it closes.
SHOT_BROWSE="540 36"
chooser_open() { xdotool search --onlyvisible --pid "$PROGRAM_PID" 2> /dev/null | grep -vqx "$WINDOW"; }
record chooser
open_output_item "$OUTPUT_SCREENSHOT" "$SHOT_PROBE" "Screenshot submenu"
click $SHOT_BROWSE
poll 20 chooser_open || fail "the folder chooser did not open"
kill -TERM "$PROGRAM_PID"
ended_as_quit "SIGTERM with the chooser open"
echo "PASS"
