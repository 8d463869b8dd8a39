#!/usr/bin/env bash
# The real app in a throwaway desktop (run inside scripts/with-desktop): its
# icon shows up in the tray, a second start is refused, an address from a
# further start reaches the running one, and Quit in the tray menu as well as
# SIGTERM end it cleanly, leaving no process behind.
#   tray_start_quit.sh PATH-TO-TESSALINE
set -uo pipefail
app=$1
. "$(dirname "$0")/e2e_lib.sh"

menu=
find_menu() {
    menu=$(xdotool search --onlyvisible --pid "$pid" --classname tessaline 2>/dev/null | grep -vx "$icon" | head -n1)
    [[ -n $menu ]]
}

seed_settings
start_first "$app"
echo "tray icon: window $icon"

out=$(timeout 10 "$app" 2>&1)
rc=$?
[[ $rc -ne 0 && $rc -ne 124 ]] || fail "a second start was not refused (exit $rc)"
[[ $out == *"Tessa Line is already running."* ]] || fail "a second start said: $out"

timeout 10 "$app" "tessa-line://bitly/?code=e2e-secret" || fail "forwarding an address failed (exit $?)"
poll 5 stderr_has "Received tessa-line://bitly/" || fail "the running app did not receive the address"
! stderr_has "e2e-secret" || fail "the running app logged the address's query"

poll 10 only_icon_visible || fail "the launch message did not go away"
xdotool mousemove --window "$icon" 11 11 click 3
poll 5 find_menu || fail "the tray menu did not open"
eval "$(xdotool getwindowgeometry --shell "$menu")"
# The menu holds Quit alone.
xdotool mousemove --window "$menu" $(( WIDTH / 2 )) $(( HEIGHT / 2 )) click 1
expect_clean_exit
echo "quit from the tray menu: ok"

start_first "$app"
kill -TERM "$pid"
expect_clean_exit
echo "SIGTERM: ok"
