#!/usr/bin/env bash
# The real app in a throwaway desktop (run inside scripts/with-desktop): its
# icon shows up in the tray, a second start is refused, an address from a
# further start reaches the running one, and Quit in the tray menu as well as
# SIGTERM end it cleanly, leaving no process behind.
#   tray_start_quit.sh PATH-TO-TESSALINE
set -uo pipefail
app=$1
log=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$log"' EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- app stderr:" >&2
    cat "$log"/*.err >&2 2>/dev/null
    exit 1
}

# Polls `$@` every 50 ms for up to $1 seconds.
poll() {
    local limit=$(( $1 * 20 )) i=0
    shift
    until "$@"; do
        (( ++i > limit )) && return 1
        sleep 0.05
    done
}

# The tray icon is the app's only visible window until its menu opens. Under
# trayer it is an XEmbed client: a 22x22 window re-parented into the tray, so
# its parent is not the root window.
icon=
find_icon() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" --classname tessaline 2>/dev/null); do
        if ! xwininfo -id "$w" -tree | grep -q 'Parent window id: .*(the root window)'; then
            icon=$w
            return 0
        fi
    done
    return 1
}
menu=
find_menu() {
    menu=$(xdotool search --onlyvisible --pid "$pid" --classname tessaline 2>/dev/null | grep -vx "$icon" | head -n1)
    [[ -n $menu ]]
}
gone() { ! kill -0 "$pid" 2>/dev/null; }
stderr_has() { grep -qF "$1" "$log/first.err"; }

start_first() {
    "$app" 2>"$log/first.err" &
    pid=$!
    poll 10 find_icon || fail "no tray icon appeared"
}

# Ends with the first instance's exit code checked, and nothing of ours left.
expect_clean_exit() {
    poll 10 gone || fail "the app did not exit"
    local rc=0
    wait "$pid" || rc=$?
    [[ $rc -eq 0 ]] || fail "the app exited with $rc"
    pid=
    [[ -z $(pgrep -P $$ -x tessaline) ]] || fail "a tessaline process is left behind"
    [[ -z $(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'tessaline-*.sock') ]] || fail "the channel socket is left behind"
}

start_first
echo "tray icon: window $icon"

out=$(timeout 10 "$app" 2>&1)
rc=$?
[[ $rc -ne 0 && $rc -ne 124 ]] || fail "a second start was not refused (exit $rc)"
[[ $out == *"Tessa Line is already running."* ]] || fail "a second start said: $out"

timeout 10 "$app" "tessa-line://bitly/?code=e2e-secret" || fail "forwarding an address failed (exit $?)"
poll 5 stderr_has "Received tessa-line://bitly/" || fail "the running app did not receive the address"
! stderr_has "e2e-secret" || fail "the running app logged the address's query"

xdotool mousemove --window "$icon" 11 11 click 3
poll 5 find_menu || fail "the tray menu did not open"
eval "$(xdotool getwindowgeometry --shell "$menu")"
# The menu holds Quit alone.
xdotool mousemove --window "$menu" $(( WIDTH / 2 )) $(( HEIGHT / 2 )) click 1
expect_clean_exit
echo "quit from the tray menu: ok"

start_first
kill -TERM "$pid"
expect_clean_exit
echo "SIGTERM: ok"
