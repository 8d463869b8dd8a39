#!/usr/bin/env bash
# The real app on a desktop with a window manager and no tray host (run
# inside scripts/with-desktop --no-tray): the Links window opens as the way
# in, saying in its own layout (no bubble over any window) that there is no
# tray, Ctrl+, there opens the settings, starting the app again brings the
# Links window back, and a tray host started later shows the icon.
#   no_tray.sh PATH-TO-TESSALINE PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
. "$(dirname "$0")/e2e_lib.sh"

use_accessibility "$2"
start_window_manager
seed_settings
"$app" 2>"$log/first.err" &
pid=$!

poll 30 find_history || fail "the Links window did not open without a tray"
echo "Links window: $history"
poll 15 stderr_has "No system tray is available" || fail "stderr does not say there is no tray"
stderr_has "Links window" || fail "stderr does not say where to go"
# The message: inside the Links window, and no further window of the app
# (a bubble) over it or anywhere.
message=$(sed -n 's/^ *"app-launch-no-tray-notification": "\(.*\)",\{0,1\}$/\1/p' \
    "$(dirname "$0")/../../TessalineKit/resources/strings/en.json")
[[ -n $message ]] || fail "no message text in the string table"
poll 10 named_on_screen "$message" || fail "the Links window does not say there is no tray"
read -r mx my mw mh <<<"$extents"
measure "$history"
(( mx >= X && my >= Y && mx + mw <= X + WIDTH && my + mh <= Y + HEIGHT )) ||
    fail "the message ($mx,$my ${mw}x$mh) is not inside the Links window ($X,$Y ${WIDTH}x$HEIGHT)"
echo "message: at $mx,$my ${mw}x$mh inside the Links window at $X,$Y ${WIDTH}x$HEIGHT"
for w in $(xdotool search --onlyvisible --pid "$pid" --classname tessaline 2>/dev/null); do
    [[ $w == "$history" ]] || fail "a further window of the app shows: $w"
done

# Settings are one key away, as the message says.
poll 10 history_has_focus || fail "the Links window does not have the keyboard focus (it is on $(focused))"
xdotool key ctrl+comma
poll 10 find_settings || fail "Ctrl+, in the Links window did not open the settings"
poll 10 settings_has_focus || fail "the settings window does not have the focus (it is on $(focused))"
xdotool key Escape
poll 10 no_settings || fail "Escape did not close the settings window"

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
