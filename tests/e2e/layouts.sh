#!/usr/bin/env bash
# A family picked in the Receive menu, shown side by side, stacked and in a grid, then with
# the vertical invert off; File > Quit saves those choices, and the next start shows them.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# Three senders of the family Demo, each the quadrants pattern at 320 x 240.
start_sender demo --name Demo1 --name Demo2 --name Demo3 --pattern quadrants --size 320x240
start_program

# The receivers sit 17 px below the window's top, under the menu bar.
TOP=17

pick_layout() {
    open_menu Receive $RECEIVE_PROBE
    click $RECEIVE_LAYOUT
    click 200 "$(receive_layout_entry_y "$1")"
    close_menus $RECEIVE_PROBE
}

# First start: nothing received yet. Picking "Demo: 3" makes Demo1..3, arranged side by side
# (the built-in layout): three columns 1024 / 3 = 341 px wide, upright.
open_menu Receive $RECEIVE_PROBE
click $RECEIVE_FAMILY_X "$(receive_family_y 0)"
close_menus $RECEIVE_PROBE
mapfile -t points < <(for i in 0 1 2; do quadrant_points $((i * 341)) $TOP 341 768; done)
expect_window horizontal "${points[@]}"

# Stacked: three rows 768 / 3 = 256 px high across the whole width.
pick_layout 2
mapfile -t points < <(for i in 0 1 2; do quadrant_points 0 $((TOP + i * 256)) 1024 256; done)
expect_window vertical "${points[@]}"

# Grid 2 x 5 with three receivers: cells 1024 / 5 = 204 wide and 768 / 2 = 384 high, all in
# the first row.
pick_layout 3
mapfile -t grid < <(for i in 0 1 2; do quadrant_points $((i * 204)) $TOP 204 384; done)
expect_window grid "${grid[@]}"

# Invert off: every receiver shows its frame as stored, bottom row first, so upside down.
open_menu Receive $RECEIVE_PROBE
click $RECEIVE_INVERT
close_menus $RECEIVE_PROBE
mapfile -t flipped < <(for i in 0 1 2; do quadrant_points $((i * 204)) $TOP 204 384 flipped; done)
expect_window not-inverted "${flipped[@]}"

quit_by_menu
expected_settings='<VexalPreview>
    <SelectedReceiverFamily>Demo</SelectedReceiverFamily>
    <YAxisInverted>0</YAxisInverted>
    <ReceiverLayout>3</ReceiverLayout>
    <GridRow>2</GridRow>
    <GridColumn>5</GridColumn>
    <WindowSizeAutomatic>0</WindowSizeAutomatic>
    <RecordingPath></RecordingPath>
    <ScreenshotWidth>1920</ScreenshotWidth>
    <ScreenshotHeight>1080</ScreenshotHeight>
    <ScreenshotFormat>0</ScreenshotFormat>
    <VideoRecordingWidth>1920</VideoRecordingWidth>
    <VideoRecordingHeight>1080</VideoRecordingHeight>
    <VideoRecordingFPS>30.000000000</VideoRecordingFPS>
    <VideoRecordingCodec>Hap</VideoRecordingCodec>
</VexalPreview>'
[ "$(cat "$APP_DIR/data/settings.xml")" = "$expected_settings" ] ||
    fail "settings after Quit: $(cat "$APP_DIR/data/settings.xml")"

# The next start selects the saved family again, in the saved grid, not inverted, with no
# input at all; quitting again writes the same file.
start_program
expect_window restarted "${flipped[@]}"
quit_by_menu
[ "$(cat "$APP_DIR/data/settings.xml")" = "$expected_settings" ] ||
    fail "settings after the second Quit: $(cat "$APP_DIR/data/settings.xml")"
echo "PASS"
