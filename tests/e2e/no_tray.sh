#!/usr/bin/env bash
# The real app on a desktop with a window manager and no tray host (run
# inside scripts/with-desktop --no-tray): the Links window opens as the way
# in, a message beside it (not over its title bar and toolbar) says there
# is no tray, starting the app again brings the
# Links window back, and a tray host started later shows the icon.
#   no_tray.sh PATH-TO-TESSALINE
set -uo pipefail
app=$1
. "$(dirname "$0")/e2e_lib.sh"

start_window_manager
seed_settings
"$app" 2>"$log/first.err" &
pid=$!

poll 30 find_history || fail "the Links window did not open without a tray"
echo "Links window: $history"
poll 15 stderr_has "No system tray is available" || fail "stderr does not say there is no tray"
stderr_has "Links window" || fail "stderr does not say where to go"
# The message bubble: a further window of the app, clear of the Links
# window's title bar and toolbar (the frame's top 100 pixels).
bubble=
bubble_shown() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" --classname tessaline 2>/dev/null); do
        [[ $w == "$history" ]] && continue
        eval "$(xdotool getwindowgeometry --shell "$w")"
        bubble=$w
        return 0
    done
    return 1
}
poll 10 bubble_shown || fail "no message showed"
eval "$(xdotool getwindowgeometry --shell "$bubble")"
bubble_top=$Y bubble_bottom=$((Y + HEIGHT))
measure "$history"
(( bubble_bottom <= FY || bubble_top >= FY + 100 )) ||
    fail "the message ($bubble_top..$bubble_bottom) lies over the Links window's top ($FY..$((FY + 100)))"
echo "message: window $bubble at y $bubble_top..$bubble_bottom, the Links window's frame from y $FY"

# Closed, the Links window comes back with a further start. Escape goes to
# the focus: given the window, xdotool looks it up again before the release,
# and where the press has closed it already, xdotool dies there with Escape
# held down, whose auto-repeat closes the window the second start brings back.
poll 10 history_has_focus || fail "the Links window does not have the keyboard focus (it is on $(focused))"
xdotool key Escape
poll 10 no_history || fail "Escape did not close the Links window"
timeout 30 "$app" || fail "a second start failed"
poll 15 find_history || fail "a second start did not bring the Links window back"

# A tray host that comes later gets the icon.
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
poll 20 find_icon || fail "no icon appeared in the tray that came later"
echo "icon in the later tray: window $icon"

kill -TERM "$pid"
expect_clean_exit
