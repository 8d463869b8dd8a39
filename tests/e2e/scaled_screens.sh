#!/usr/bin/env bash
# The real app on the test desktop's 1280x800 screen at 100 %, 150 % and
# 200 % (QT_SCALE_FACTOR), with a window manager (run inside
# scripts/with-desktop): the onboarding at a first start, and the Links
# window, the pop-up panel and the settings window afterwards each lie,
# frame included, inside the screen's available area; at 100 % the Links and
# settings windows have their own sizes. Each window's size and place are
# printed.
#   scaled_screens.sh PATH-TO-TESSALINE
set -uo pipefail
app=$1
. "$(dirname "$0")/e2e_lib.sh"

start_window_manager

# The available area (_NET_WORKAREA of the first desktop): "x y width height".
workarea() { xprop -root _NET_WORKAREA | sed -n 's/^[^=]*= //p' | tr -d ' ' | cut -d, -f1-4 | tr , ' '; }
# The window $2 (named $1 in messages) lies, frame included, inside the
# available area.
inside() {
    local ax ay aw ah
    read -r ax ay aw ah <<<"$(workarea)"
    measure "$2" || fail "$scale: the $1 window went away"
    echo "$scale: $1 ${WIDTH}x${HEIGHT} at $X,$Y; with its frame ${FW}x${FH} at $FX,$FY (available: ${aw}x${ah} at $ax,$ay)"
    (( FX >= ax && FY >= ay && FX + FW <= ax + aw && FY + FH <= ay + ah )) ||
        fail "$scale: the $1 window is not inside the available area"
}
# Gives the window manager and the app's correction after mapping a moment.
settle() { sleep 1; }

for scale in 1 1.5 2; do
    export QT_SCALE_FACTOR=$scale
    rm -rf "$config_dir"

    # A first start: the onboarding.
    start_first "$app"
    poll 10 find_role onboarding || fail "$scale: the onboarding did not open"
    settle
    inside onboarding "$found"
    kill -TERM "$pid"
    expect_clean_exit

    seed_settings
    start_first "$app"
    wait_for_launch_message
    timeout 10 "$app" || fail "$scale: a second start failed"
    poll 5 find_history || fail "$scale: a second start did not open the Links window"
    settle
    inside Links "$history"
    [[ $scale != 1 || "${WIDTH}x${HEIGHT}" == 1030x745 ]] || fail "at 100 % the Links window is ${WIDTH}x${HEIGHT}"

    xdotool mousemove --window "$icon" 11 11 click 1
    poll 5 panel_has_focus || fail "$scale: the panel did not open: $(panel_state)"
    settle
    inside panel "$panel"
    xdotool key ctrl+comma
    poll 5 find_settings || fail "$scale: Ctrl+, did not open the settings"
    settle
    inside settings "$settings"
    [[ $scale != 1 || "${WIDTH}x${HEIGHT}" == 612x650 ]] || fail "at 100 % the settings window is ${WIDTH}x${HEIGHT}"

    kill -TERM "$pid"
    expect_clean_exit
done
