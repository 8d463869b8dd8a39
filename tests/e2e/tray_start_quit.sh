#!/usr/bin/env bash
# The real app in a throwaway desktop (run inside scripts/with-desktop): its
# icon shows up in the tray without loading Qt Quick (no window has opened
# yet), a second start brings up the running one's
# history window, an address from a further start reaches the running one,
# and Quit in the pop-up panel as well as SIGTERM end it cleanly, leaving no
# process behind.
#   tray_start_quit.sh PATH-TO-TESSALINE
set -uo pipefail
app=$1
. "$(dirname "$0")/e2e_lib.sh"

window=
# A visible window of the app other than its tray icon; $1: its title (a
# pattern), any when absent.
find_window() {
    window=$(xdotool search --onlyvisible --pid "$pid" --name "${1:-.}" 2>/dev/null | grep -vx "$icon" | head -n1)
    [[ -n $window ]]
}
focused() { xdotool getwindowfocus -f 2>/dev/null; }
has_focus() { [[ $(focused) == "$window" ]]; }
# The focused window is the pop-up panel.
panel_has_focus() {
    window=$(focused)
    [[ -n $window && $(role_of "$window") == panel ]]
}

seed_settings
start_first "$app"
echo "tray icon: window $icon"
wait_for_launch_message
! grep -q libQt6Quick "/proc/$pid/maps" || fail "Qt Quick was loaded before any window opened"

timeout 10 "$app" "tessa-line://bitly/?code=e2e-secret" || fail "forwarding an address failed (exit $?)"
poll 5 stderr_has "Received tessa-line://bitly/" || fail "the running app did not receive the address"
! stderr_has "e2e-secret" || fail "the running app logged the address's query"

out=$(timeout 10 "$app" 2>&1) || fail "a second start exited with $?: $out"
poll 5 find_window '^Links$' || fail "a second start did not bring up the history window"
echo "second start: history window $window"
poll 5 has_focus || fail "the history window did not get the keyboard focus (it is on $(focused))"
xdotool key Escape
poll 5 only_icon_visible || fail "Escape did not close the history window"

xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "the pop-up panel did not open with the keyboard focus (it is on $(focused))"
xdotool key ctrl+q
expect_clean_exit
echo "quit from the pop-up panel: ok"

start_first "$app"
kill -TERM "$pid"
expect_clean_exit
echo "SIGTERM: ok"
