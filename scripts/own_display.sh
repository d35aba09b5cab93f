#!/usr/bin/env bash
# own_display.sh COMMAND...: runs the command on a virtual display of its own and gives its
# status. Tests that send real X input or own the clipboard run through it, so that they can
# run beside the others (CMake runs them through it, see tests/CMakeLists.txt).
set -euo pipefail
source "$(dirname "$0")/processes.sh"
DIR=$(mktemp -d "${TMPDIR:-/tmp}/vexal-display.XXXXXX")
XVFB_PID=
cleanup() {
    stop_process "$XVFB_PID"
    rm -rf "$DIR"
}
on_exit cleanup
start_xvfb "$DIR" || { echo "own_display.sh: Xvfb did not start: $(cat "$DIR/xvfb.log")" >&2; exit 1; }
status=0
"$@" || status=$?
exit "$status"
