#!/usr/bin/env bash
# A sender that changes its frame size while it is shown: its receiver takes the new size
# and goes on showing live frames, scaled to its own cell, beside an unchanged sender.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# Family Cam: Cam1 counts its frames and grows from 320 x 240 to 640 x 480 after 6 s; Cam2 is
# plain yellow. Side by side they get cells of 512 x 768 at x 0 and 512, 17 px down.
start_sender cam1 --name Cam1 --pattern counter --size 320x240 --resize-to 640x480 --resize-after 6
start_sender cam2 --name Cam2 --pattern solid:FFFF00 --size 320x240
write_settings SelectedReceiverFamily Cam
start_program

COUNTER_CELL="0 17 512 768"
OTHER_CELL="700 300 yellow"
# Below the counter's top quarter, Cam1's cell is grey.
GREY_POINTS=("100 400 grey" "400 700 grey")

# A live, readable counter: it reads, and a later read is greater.
counter_is_live() {
    local first second
    first=$(window_counter $COUNTER_CELL)
    [ "$first" != unreadable ] || return 1
    colours_match "$WORK/window.rgb" "$WIDTH" "$OTHER_CELL" "${GREY_POINTS[@]}" || return 1
    poll 5 counter_beyond "$first" $COUNTER_CELL
}

# The first size is seen whenever start-up took less than the 6 s before the resize.
if ! sender_said cam1 "resized 640x480"; then
    poll 20 counter_is_live || fail "Cam1 at 320 x 240 not shown live in its cell (last read $(window_counter $COUNTER_CELL))"
    sender_said cam1 "resized 640x480" || echo "Cam1 shown at 320 x 240"
fi
poll 20 sender_said cam1 "resized 640x480" || fail "the sender never resized"
poll 20 counter_is_live || {
    save_window_png resized
    fail "Cam1 at 640 x 480 not shown live in its cell (last read $(window_counter $COUNTER_CELL)); see $WORK/resized.png"
}
echo "Cam1 shown at 640 x 480"

quit_by_menu
echo "PASS"
