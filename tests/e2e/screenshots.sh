#!/usr/bin/env bash
# Output > Screenshot: a PNG and a BMP of the composed image, at sizes other than the
# window's, land under the data folder for a relative folder; the files are decoded by
# FFmpeg and must show the image upright and stretched to the chosen size.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# The family Shot of one sender, selected again at start-up as Shot1, filling the window below
# the menu bar (x 0..1023, y 17..784 of the 1024 x 768 composition).
start_sender shot --name Shot1 --pattern quadrants --size 400x300
write_settings SelectedReceiverFamily Shot
start_program
mapfile -t shown < <(quadrant_points 0 17 1024 768)
expect_window received "${shown[@]}"

# take_screenshot FOLDER NAME WIDTH HEIGHT FORMAT(0 BMP, 1 PNG)
take_screenshot() {
    open_output_item "$OUTPUT_SCREENSHOT" "$SHOT_PROBE" "Screenshot submenu"
    type_into $SHOT_FOLDER "$1"
    type_into $SHOT_NAME "$2"
    type_into $SHOT_WIDTH "$3"
    type_into $SHOT_HEIGHT "$4"
    click $SHOT_FORMAT
    click 393 "$(shot_format_entry_y "$5")"
    click $SHOT_TAKE
    close_menus $SHOT_PROBE
}

# expect_screenshot FILE WIDTH HEIGHT: the file decodes at that size and shows the
# composition's quadrants, scaled from 1024 x 768 to it.
expect_screenshot() {
    local file=$1 width=$2 height=$3
    poll 20 test -s "$file" || fail "no screenshot $file"
    local size
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$file")
    [ "$size" = "$width,$height" ] || fail "$file is $size, not $width x $height"
    ffmpeg -loglevel error -y -i "$file" -f rawvideo -pix_fmt rgb24 "$WORK/shot.rgb"
    local scaled
    mapfile -t scaled < <(scale_points "$width" "$height" "${shown[@]}" "1010 760 white" "1010 30 green")
    colours_match "$WORK/shot.rgb" "$width" "${scaled[@]}" || fail "$file: $(cat "$WORK/mismatch")"
}

take_screenshot shots still 1920 1080 1
expect_screenshot "$APP_DIR/data/shots/still.png" 1920 1080

# Another aspect ratio than the window's: the image is stretched, not cut.
take_screenshot shots small 640 200 0
expect_screenshot "$APP_DIR/data/shots/small.bmp" 640 200
[ "$(ls "$APP_DIR/data/shots")" = "$(printf 'small.bmp\nstill.png')" ] ||
    fail "unexpected files: $(ls "$APP_DIR/data/shots")"

quit_by_menu
expect_saved RecordingPath shots ScreenshotWidth 640 ScreenshotHeight 200 ScreenshotFormat 0
echo "PASS"
