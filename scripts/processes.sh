# Sourced by ./run, the end-to-end scripts, scripts/own_display.sh and the benchmark scripts:
# bounded waits, virtual displays, processes' CPU time and the ending of background processes.

# on_exit COMMAND: runs COMMAND on every way out. Background jobs of a script ignore Ctrl-C,
# so INT and TERM become an exit (status 130, 143) for COMMAND to end them.
on_exit() {
    trap "$1" EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# poll SECONDS COMMAND...: runs the command every 0.1 s until it succeeds; false after SECONDS.
poll() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# User plus system time of a process, in clock ticks (getconf CLK_TCK a second).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

process_running() { kill -0 "$1" 2> /dev/null; }
process_ended() { ! kill -0 "$1" 2> /dev/null; }

# stop_process PID: SIGTERM, up to 10 s to end, then SIGKILL.
stop_process() {
    local pid=$1
    [ -n "$pid" ] && process_running "$pid" || return 0
    kill -TERM "$pid" 2> /dev/null || true
    poll 10 process_ended "$pid" || kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
}

# start_xvfb DIR: a virtual display of our own, its number picked by the server (so displays
# started side by side never collide); sets XVFB_PID and exports DISPLAY. False when it is
# not up within 20 s; its log is DIR/xvfb.log. Keys never repeat: on a loaded machine a
# script's key could be held long enough to repeat, and a repeat after Control's release in
# Ctrl+A types a letter.
start_xvfb() {
    Xvfb -displayfd 9 -screen 0 2560x1600x24 -nolisten tcp -noreset -ardelay 60000 \
        9> "$1/display" > "$1/xvfb.log" 2>&1 &
    XVFB_PID=$!
    poll 20 test -s "$1/display" || return 1
    export DISPLAY=":$(head -n 1 "$1/display")"
}
