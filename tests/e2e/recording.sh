#!/usr/bin/env bash
# Output > Record...: two movies made through the Recording popup, read back by ffprobe and
# decoded by FFmpeg. The first, "Hap" at 1918 x 1078 into a folder relative to the working
# directory, goes on while one of its senders is killed; the second is "Hap - Snappy" at the
# window's size into an absolute folder.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# Family Rec side by side: Rec1 counts its frames (cell x 0..511), Rec2 shows the quadrants
# (cell x 512..1023), both 17 px below the composition's top.
start_sender rec1 --name Rec1 --pattern counter --size 640x480
start_sender rec2 --name Rec2 --pattern quadrants --size 640x480
REC2_PID=$LAST_SENDER_PID
write_settings SelectedReceiverFamily Rec
start_program

COUNTER_CELL="0 17 512 768"
mapfile -t QUADRANTS < <(quadrant_points 512 17 512 768)
expect_window received "${QUADRANTS[@]}" "100 400 grey"

readable_counter() {
    COUNTER=$(window_counter $COUNTER_CELL)
    [ "$COUNTER" != unreadable ]
}
# wait_frames N: until the counter in the window has gone N frames on.
wait_frames() {
    poll 20 readable_counter || fail "the counter cannot be read in the window"
    poll 30 counter_at_least $((COUNTER + $1)) $COUNTER_CELL || fail "the counter did not go $1 frames on"
}

# stop_recording MOVIE: "Record..." shows the running recording again; Stop ends it and the
# movie gets its trailer; Close leaves the popup.
stop_recording() {
    open_output_item "$OUTPUT_RECORD" "$RECORD_PROBE" "Recording popup"
    click $RECORD_STOP
    poll 20 movie_complete "$1" || fail "$1 was not completed by Stop"
    click_until_gone $RECORD_CLOSE $RECORD_PROBE recording-popup
    close_menus $OUTPUT_PROBE
}

# check_movie MOVIE WIDTH HEIGHT HAP-FRAME-TYPE (see below): stream, packets and decoded images.
# Prints the counter of every frame, in order, into $WORK/counters.
check_movie() {
    local movie=$1 width=$2 height=$3 section=$4
    local stream
    stream=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,time_base,nb_frames \
             -of csv=p=0 "$movie")
    local codec w h time_base nb_frames
    IFS=, read -r codec w h time_base nb_frames <<< "$stream"
    [ "$codec,$w,$h,$time_base" = "hap,$width,$height,1/90000" ] || fail "$movie: stream $stream"

    # Every packet a key frame; timestamps in whole milliseconds (x 90) from 0 or 90, rising.
    ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts,flags -of csv=p=0 "$movie" > "$WORK/packets"
    awk -F, '{ if ($3 !~ /K/) { print "packet " NR " is no key frame"; exit 1 }
               if ($1 % 90 != 0 || $1 < $2 || $1 > $2 + 90) { print "packet " NR ": pts " $1 ", dts " $2; exit 1 }
               if (NR == 1 && $1 != 0 && $1 != 90) { print "first pts " $1; exit 1 }
               if (NR > 1 && $2 <= last) { print "packet " NR ": dts " $2 " after " last; exit 1 }
               last = $2 }' "$WORK/packets" > "$WORK/packet-problem" || fail "$movie: $(cat "$WORK/packet-problem")"
    local packets
    packets=$(wc -l < "$WORK/packets")
    [ "$packets" -eq "$nb_frames" ] || fail "$movie: $packets packets, $nb_frames frames in the header"
    [ "$packets" -ge 30 ] || fail "$movie: only $packets frames"

    # The second-stage compressor, from the first Hap frame: the section type byte, "ab" for
    # plain DXT1; "cb" for DXT1 in chunks, then the one chunk's compressor byte at 12 ("0b"
    # Snappy).
    local type
    ffmpeg -v error -y -i "$movie" -map 0:v -c copy -frames:v 1 -f data "$WORK/packet"
    type=$(od -An -tx1 -j3 -N1 "$WORK/packet" | tr -d ' ')
    [ "$type" != cb ] || type=$type$(od -An -tx1 -j12 -N1 "$WORK/packet" | tr -d ' ')
    [ "$type" = "$section" ] || fail "$movie: Hap frame type $type, not $section"

    # Each decoded frame's row through the counter's squares, scaled from the 1024 x 768
    # composition; every frame decodes and shows a number, never smaller than the last.
    # Frames pass one for one, with the movie's own timestamps.
    local row=$(((17 + 768 / 8) * height / 768))
    ffmpeg -v error -i "$movie" -vf "crop=iw:1:0:$row" -fps_mode passthrough -enc_time_base 1:90000 -f rawvideo -pix_fmt rgb24 - 2> "$WORK/decode.err" |
        od -An -v -tu1 -w$((width * 3)) | counters_in_rows 0 $((512 * width / 1024)) > "$WORK/counters"
    [ ! -s "$WORK/decode.err" ] || fail "$movie: decoding: $(cat "$WORK/decode.err")"
    [ "$(wc -l < "$WORK/counters")" -eq "$packets" ] || fail "$movie: $(wc -l < "$WORK/counters") of $packets frames decoded"
    awk '$1 == "unreadable" { print "frame " NR " unreadable"; exit 1 }
         NR > 1 && $1 < last { print "frame " NR ": " $1 " after " last; exit 1 }
         { last = $1 }' "$WORK/counters" > "$WORK/order-problem" || fail "$movie: $(cat "$WORK/order-problem")"

    # Upright and in colour, first and last frame: the quadrants cell and the counter's grey.
    local frame scaled
    mapfile -t scaled < <(scale_points "$width" "$height" "${QUADRANTS[@]}" "100 400 grey" "400 700 grey")
    for frame in 0 $((packets - 1)); do
        ffmpeg -v error -y -i "$movie" -vf "select=eq(n\,$frame)" -frames:v 1 -f rawvideo -pix_fmt rgb24 "$WORK/frame.rgb"
        colours_match "$WORK/frame.rgb" "$width" "${scaled[@]}" || fail "$movie frame $frame: $(cat "$WORK/mismatch")"
    done
    echo "$movie: $packets frames, counter $(head -n 1 "$WORK/counters") to $(tail -n 1 "$WORK/counters")"
}

# "Hap" at 1918 x 1078 (padded to 1920 x 1080 inside the frames), folder "." relative to the
# working directory. Rec2 is killed half-way: its receiver is no longer drawn, its last image
# stays in the composition, and the recording goes on.
start_recording . first 1918 1078 0
poll 20 test -s "$APP_DIR/first.mov" || fail "Start made no movie in the working directory"
wait_frames 45
kill -KILL "$REC2_PID"
wait "$REC2_PID" 2> /dev/null || true
poll 20 readable_counter || fail "the counter cannot be read after the kill"
KILLED_AT=$COUNTER
wait_frames 45
stop_recording "$APP_DIR/first.mov"
check_movie "$APP_DIR/first.mov" 1918 1078 ab
[ "$(tail -n 1 "$WORK/counters")" -gt $((KILLED_AT + 30)) ] ||
    fail "first.mov ends at $(tail -n 1 "$WORK/counters"), soon after the kill at $KILLED_AT"

# "Hap - Snappy" at the composition's own size, into an absolute folder.
mkdir "$WORK/movies"
start_recording "$WORK/movies" second 1024 768 1
poll 20 test -s "$WORK/movies/second.mov" || fail "Start made no movie in $WORK/movies"
wait_frames 60
stop_recording "$WORK/movies/second.mov"
check_movie "$WORK/movies/second.mov" 1024 768 cb0b

quit_by_menu
expect_saved RecordingPath "$WORK/movies" VideoRecordingWidth 1024 VideoRecordingHeight 768 \
             VideoRecordingCodec "Hap - Snappy"
echo "PASS"
