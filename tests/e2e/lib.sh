# Sourced by the end-to-end scripts. Each script runs the real program on an X display of
# its own, from a private copy (so its data folder and settings are the script's), with real
# senders in a sender scope of its own, and drives it with real pointer and key input.
#
# Usage at the top of a script:  source lib.sh; e2e_init "$@"
#   $1 the vexal-preview executable, $2 the texshare-send executable.
# Every wait is a poll with a bound; input is paced so each step lands in its own frames.

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/processes.sh"

e2e_init() {
    [ $# -eq 2 ] || { echo "usage: $0 VEXAL_PREVIEW TEXSHARE_SEND" >&2; exit 2; }
    PROGRAM=$1
    SENDER=$2
    for tool in Xvfb xdotool xwd ffmpeg ffprobe od awk; do
        command -v "$tool" > /dev/null || { echo "e2e: $tool is missing" >&2; exit 1; }
    done
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexal-e2e.XXXXXX")
    APP_DIR=$WORK/app
    mkdir -p "$APP_DIR"
    cp "$PROGRAM" "$APP_DIR/vexal-preview"
    export VEXAL_TEXSHARE_SCOPE="e2e$$"
    BACKGROUND=()
    PROGRAM_PID=
    WINDOW=
    on_exit e2e_cleanup
    start_display
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

e2e_cleanup() {
    local status=$?
    local pid
    for pid in ${PROGRAM_PID:-} "${BACKGROUND[@]}"; do
        stop_process "$pid"
    done
    # The scope's registry and frame segments, in case a sender was killed.
    rm -f "/dev/shm/vexal-texshare-$(id -u).$VEXAL_TEXSHARE_SCOPE" \
          "/dev/shm/vexal-texshare-$(id -u).$VEXAL_TEXSHARE_SCOPE".frame-*
    if [ "$status" -eq 0 ]; then
        rm -rf "$WORK"
    else
        echo "e2e: program log:" >&2
        cat "$WORK/program.log" >&2 2> /dev/null || true
        echo "e2e: files kept in $WORK" >&2
    fi
    exit "$status"
}

# A display of our own: the pointer and the keyboard are the script's alone, whatever else
# runs on the machine's display.
start_display() {
    local started=0
    start_xvfb "$WORK" || started=$?
    BACKGROUND+=("$XVFB_PID")
    [ "$started" -eq 0 ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
}

# start_sender LOGNAME ARGUMENTS...: a texshare-send process, once it has said "ready".
start_sender() {
    local log=$WORK/$1.out
    shift
    "$SENDER" "$@" > "$log" 2> "${log%.out}.err" &
    BACKGROUND+=($!)
    LAST_SENDER_PID=$!
    poll 20 grep -qx ready "$log" || fail "sender $* not ready: $(cat "${log%.out}.err")"
}

sender_said() { grep -qx "$2" "$WORK/$1.out"; }

# write_settings KEY VALUE ...: a settings file holding these keys only (the others keep
# their built-in values).
write_settings() {
    mkdir -p "$APP_DIR/data"
    {
        echo "<VexalPreview>"
        while [ $# -ge 2 ]; do
            echo "    <$1>$2</$1>"
            shift 2
        done
        echo "</VexalPreview>"
    } > "$APP_DIR/data/settings.xml"
}

program_window() {
    WINDOW=$(xdotool search --onlyvisible --pid "$PROGRAM_PID" --name '^Vexal Preview$' 2> /dev/null | head -n 1)
    [ -n "$WINDOW" ]
}

# Starts the program from another folder (at start-up it makes its own folder the working
# directory) and waits for its window. It gets the default handling of INT, as from a
# terminal: a background job of a script would otherwise start with Ctrl-C ignored.
start_program() {
    (cd "$WORK" && exec env --default-signal=INT "$APP_DIR/vexal-preview") >> "$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    poll 30 program_window || fail "the program's window did not appear"
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    [ "$WIDTH" -eq 1024 ] && [ "$HEIGHT" -eq 768 ] || fail "window is ${WIDTH}x$HEIGHT, not 1024x768"
}

# Waits for the program to end; fails unless it ends with status 0.
expect_program_exit() {
    poll 30 process_ended "$PROGRAM_PID" || fail "the program did not end"
    local status=0
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

# --- input -----------------------------------------------------------------------------

# click X Y: a left click at window coordinates. The pointer rests before the button goes
# down and the button stays down briefly, so hover, press and release each reach a frame.
click() {
    xdotool mousemove --window "$WINDOW" "$1" "$2"
    sleep 0.15
    xdotool mousedown 1
    sleep 0.1
    xdotool mouseup 1
    sleep 0.15
}

# press KEYS: holds the keys for a moment; the interface library reads key state once a
# frame, so a press and release within one frame would go unseen (typed text is queued).
press() {
    xdotool keydown "$1"
    sleep 0.1
    xdotool keyup "$1"
    sleep 0.1
}

# type_into X Y TEXT: clicks a text or number field, replaces its text, ends with Enter.
type_into() {
    click "$1" "$2"
    press ctrl+a
    xdotool type --delay 25 -- "$3"
    press Return
}

# --- window images ---------------------------------------------------------------------

# Reads the window into $WORK/window.rgb (rgb24, WIDTH x HEIGHT).
capture() {
    xwd -silent -id "$WINDOW" > "$WORK/window.xwd"
    ffmpeg -loglevel error -y -i "$WORK/window.xwd" -f rawvideo -pix_fmt rgb24 "$WORK/window.rgb"
}

# Saves the window as a PNG in the work folder, for a look when something fails.
save_window_png() {
    ffmpeg -loglevel error -y -i "$WORK/window.xwd" "$WORK/$1.png" 2> /dev/null || true
}

# pixels FILE WIDTH Y X...: "r g b" of each given pixel of row Y, one line each.
pixels() {
    local file=$1 width=$2 y=$3
    shift 3
    od -An -v -tu1 -j $((y * width * 3)) -N $((width * 3)) "$file" |
        awk -v xs="$*" '{ for (i = 1; i <= NF; ++i) v[n++] = $i }
            END { k = split(xs, x, " "); for (j = 1; j <= k; ++j) print v[x[j]*3], v[x[j]*3+1], v[x[j]*3+2] }'
}

colour_rgb() {
    case $1 in
        red) echo 255 0 0 ;; green) echo 0 255 0 ;; blue) echo 0 0 255 ;;
        white) echo 255 255 255 ;; black) echo 0 0 0 ;; yellow) echo 255 255 0 ;;
        grey) echo 128 128 128 ;; *) fail "unknown colour $1" ;;
    esac
}

# near "r g b" COLOUR: within 10 of the named colour on each channel (DXT rounds a little).
near() {
    local want
    want=$(colour_rgb "$2")
    awk -v a="$1" -v b="$want" 'BEGIN { split(a, p, " "); split(b, q, " ");
        for (i = 1; i <= 3; ++i) if (p[i] - q[i] > 10 || q[i] - p[i] > 10) exit 1 }'
}

# colours_match FILE WIDTH "X Y COLOUR"...: true when every listed pixel has its colour;
# prints the first mismatch into $WORK/mismatch.
colours_match() {
    local file=$1 width=$2
    shift 2
    local point x y colour found
    for point in "$@"; do
        read -r x y colour <<< "$point"
        found=$(pixels "$file" "$width" "$y" "$x")
        if ! near "$found" "$colour"; then
            echo "at $x,$y: $found, not $colour" > "$WORK/mismatch"
            return 1
        fi
    done
}

window_shows() {
    capture && colours_match "$WORK/window.rgb" "$WIDTH" "$@"
}

# expect_window LABEL "X Y COLOUR"...: waits up to 20 s for the window to show them all.
expect_window() {
    local label=$1
    shift
    if ! poll 20 window_shows "$@"; then
        save_window_png "$label"
        fail "$label: the window never showed the expected image ($(cat "$WORK/mismatch")); see $WORK/$label.png"
    fi
}

# scale_points WIDTH HEIGHT "X Y COLOUR"...: points of the 1024 x 768 composition moved into
# an image of WIDTH x HEIGHT made from it, one a line.
scale_points() {
    local width=$1 height=$2 point x y colour
    shift 2
    for point in "$@"; do
        read -r x y colour <<< "$point"
        echo "$((x * width / 1024)) $((y * height / 768)) $colour"
    done
}

# quadrant_points LEFT TOP WIDTH HEIGHT [flipped]: the centres of the four quadrants of the
# quadrants pattern drawn into that rectangle, with their colours.
quadrant_points() {
    local l=$1 t=$2 w=$3 h=$4
    local top_left=red top_right=green bottom_left=blue bottom_right=white
    if [ "${5:-}" = flipped ]; then
        top_left=blue top_right=white bottom_left=red bottom_right=green
    fi
    echo "$((l + w / 4)) $((t + h / 4)) $top_left"
    echo "$((l + 3 * w / 4)) $((t + h / 4)) $top_right"
    echo "$((l + w / 4)) $((t + 3 * h / 4)) $bottom_left"
    echo "$((l + 3 * w / 4)) $((t + 3 * h / 4)) $bottom_right"
}

# The counter pattern drawn into a cell LEFT..LEFT+WIDTH of an image: its frame number, from
# 16 squares across the top quarter (white 1, black 0, most significant left), bit i centred
# at x = (i + 0.5) WIDTH / 16 and y = HEIGHT / 8 from the cell's top.
# counters_in_rows LEFT WIDTH: reads image rows through the squares' centres, one row of
# "r g b ..." values a line, and prints each row's number, or "unreadable" when a square is
# neither black nor white.
counters_in_rows() {
    local xs="" i
    for i in $(seq 0 15); do xs="$xs $(($1 + (2 * i + 1) * $2 / 32))"; done
    awk -v xs="$xs" 'BEGIN { n = split(xs, x, " ") }
        { value = 0; bad = 0
          for (j = 1; j <= n; ++j) {
              f = x[j] * 3 + 1; bright = ($f + $(f + 1) + $(f + 2)) / 3
              if (bright > 220) value = value * 2 + 1; else if (bright < 35) value = value * 2; else bad = 1 }
          print bad ? "unreadable" : value }'
}

# counter_in FILE IMAGEWIDTH LEFT TOP WIDTH HEIGHT: the number shown in that cell of an image.
counter_in() {
    local file=$1 width=$2
    od -An -v -tu1 -w$((width * 3)) -j $((($4 + $6 / 8) * width * 3)) -N $((width * 3)) "$file" |
        counters_in_rows "$3" "$5"
}

# window_counter LEFT TOP WIDTH HEIGHT: the number shown in that cell of the window, read
# from a new capture (left in $WORK/window.rgb).
window_counter() {
    capture
    counter_in "$WORK/window.rgb" "$WIDTH" "$@"
}

# counter_at_least N LEFT TOP WIDTH HEIGHT, counter_beyond N LEFT TOP WIDTH HEIGHT: the
# window's counter in that cell reads, and is at least N or greater than N.
counter_at_least() {
    local now
    now=$(window_counter "${@:2}")
    [ "$now" != unreadable ] && [ "$now" -ge "$1" ]
}
counter_beyond() { counter_at_least $(($1 + 1)) "${@:2}"; }

# --- the menus ---------------------------------------------------------------------------
# Dear ImGui's default font (ProggyClean, 13 px) advances 7 px a glyph; the main menu bar
# puts its first label at x = 12 and 16 px (twice the item spacing) between labels.
MENU_Y=9
menu_label_left() {
    local x=12 label
    for label in File Options Receive Output Help; do
        [ "$label" = "$1" ] && { echo "$x"; return; }
        x=$((x + ${#label} * 7 + 16))
    done
    fail "no menu $1"
}
menu_x() { echo $(($(menu_label_left "$1") + ${#1} * 7 / 2)); }

# A menu's popup, or a modal, has the pop-up background: dark grey (20, 20, 20 over black),
# barely tinted by the image under it.
popup_at() {
    local x=$1 y=$2
    capture
    pixels "$WORK/window.rgb" "$WIDTH" "$y" "$x" |
        awk '{ exit !($1 >= 12 && $1 <= 45 && $2 >= 12 && $2 <= 45 && $3 >= 12 && $3 <= 45) }'
}

# open_menu NAME X Y: clicks the menu's label until its popup covers (X, Y).
open_menu() {
    local attempt
    for attempt in 1 2 3; do
        click "$(menu_x "$1")" "$MENU_Y"
        poll 5 popup_at "$2" "$3" && return 0
    done
    save_window_png "menu-$1"
    fail "menu $1 did not open; see $WORK/menu-$1.png"
}

# open_output_item "X Y" "PROBE_X PROBE_Y" WHAT: clicks the Output menu's item at (X, Y) and
# waits for the popup it opens (WHAT, for the failure) to cover the probe.
open_output_item() {
    open_menu Output $OUTPUT_PROBE
    click $1
    poll 5 popup_at $2 || fail "the $3 did not open"
}

# click_until_gone X Y PROBE_X PROBE_Y WHAT: clicks (X, Y) until the probe shows no pop-up; a
# click can go unseen when the machine is so loaded that frames are far apart.
popup_gone() { ! popup_at "$1" "$2"; }
click_until_gone() {
    local attempt
    for attempt in 1 2 3; do
        click "$1" "$2"
        poll 5 popup_gone "$3" "$4" && return 0
    done
    save_window_png "$5"
    fail "the $5 did not close; see $WORK/$5.png"
}

# close_menus X Y: clicks the empty bottom-right corner until (X, Y) shows no pop-up.
close_menus() { click_until_gone 1012 756 "$1" "$2" menus; }

# Positions inside the menus, measured on the program's window with the default style;
# rows of lists and menus are 17 px apart (13 px line, 4 px spacing).
RECEIVE_PROBE="450 200"           # inside the Receive panel's properties region
RECEIVE_FAMILY_X=150              # items of the "##Channels" list
receive_family_y() { echo $((36 + 17 * $1)); }
RECEIVE_INVERT="297 37"           # "Invert Y Axis"
RECEIVE_LAYOUT="300 289"          # the "Layout" combo
receive_layout_entry_y() { echo $((313 + 17 * $1)); }   # 0 None ... 3 Grid

FILE_PROBE="60 44"
FILE_QUIT="30 34"

OUTPUT_PROBE="260 45"
OUTPUT_SCREENSHOT="220 33"
OUTPUT_RECORD="220 53"
SHOT_PROBE="600 160"              # inside the Screenshot submenu
SHOT_FOLDER="393 36"
SHOT_NAME="393 59"
SHOT_WIDTH="370 82"
SHOT_HEIGHT="370 105"
SHOT_FORMAT="393 128"
shot_format_entry_y() { echo $((152 + 17 * $1)); }      # 0 BMP, 1 PNG
SHOT_TAKE="346 151"

# The Recording modal (490 x 285) is centred in the 1024 x 768 window, at (267, 242).
RECORD_PROBE="700 500"
RECORD_FOLDER="433 277"
RECORD_NAME="433 300"
RECORD_WIDTH="410 323"
RECORD_HEIGHT="410 346"
RECORD_CODEC="433 392"
record_codec_entry_y() { echo $((417 + 17 * $1)); }     # 0 Hap, 1 Hap - Snappy
RECORD_START="296 415"
RECORD_STOP="293 342"
RECORD_CLOSE="296 455"
RECORD_CLOSE_BOX="745 250"

# start_recording FOLDER NAME WIDTH HEIGHT CODEC(0 Hap, 1 Hap - Snappy): fills in the popup
# and presses Start, then closes the popup by its close box: the recording goes on.
start_recording() {
    open_output_item "$OUTPUT_RECORD" "$RECORD_PROBE" "Recording popup"
    type_into $RECORD_FOLDER "$1"
    type_into $RECORD_NAME "$2"
    type_into $RECORD_WIDTH "$3"
    type_into $RECORD_HEIGHT "$4"
    click $RECORD_CODEC
    click 433 "$(record_codec_entry_y "$5")"
    click $RECORD_START
    click_until_gone $RECORD_CLOSE_BOX $RECORD_PROBE recording-popup
    close_menus $OUTPUT_PROBE
}

# movie_complete MOVIE: the file has its index (ffprobe reads it).
movie_complete() { ffprobe -v error "$1" > /dev/null 2>&1; }

# expect_saved KEY VALUE ...: the settings file written at exit holds these lines.
expect_saved() {
    while [ $# -ge 2 ]; do
        grep -qxF "    <$1>$2</$1>" "$APP_DIR/data/settings.xml" ||
            fail "settings lack $1 = $2: $(cat "$APP_DIR/data/settings.xml")"
        shift 2
    done
}

# quit_by_menu: File > Quit, then the program must end with status 0.
quit_by_menu() {
    open_menu File $FILE_PROBE
    click $FILE_QUIT
    expect_program_exit
}
