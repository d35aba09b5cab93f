# Sourced by ./run and the end-to-end scripts: bounded waits and the ending of background
# processes.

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
