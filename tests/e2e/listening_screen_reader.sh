#!/usr/bin/env bash
# The app while a screen reader listens for state changes, as Orca does, in
# a throwaway desktop with a window manager (run inside scripts/with-desktop):
#   1. the Links window opened, a link's QR code copied there by Return on
#      the sheet's Copy (the listener hears the copy told), closed;
#   2. the settings opened, "Start Tessa Line at login" switched on and off
#      by Space (each change heard once, the autostart entry written and
#      removed), closed by Ctrl+W: then, with the panel open, nothing of the
#      closed window is told to have the keys;
#   3. Quit in the pop-up panel: the app ends cleanly (it crashed at the end
#      as the windows holding a dialog's buttons went).
#   listening_screen_reader.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$3"

start_isgd_stand_in "$fake"
seed_settings
start_window_manager
"$a11y_tree" listen --names object:state-changed >"$log/heard" 2>"$log/listener.err" &
listener=$!
listening() { grep -qx listening "$log/heard"; }
poll 5 listening || fail "the listener did not start: $(cat "$log/listener.err")"
start_first "$app"
wait_for_launch_message

make_link https://example.org/listened https://is.gd/e2e1
xdotool key Escape
poll 5 no_panel || fail "Escape did not close the panel"

xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "1: the panel did not open: $(panel_state)"
xdotool key ctrl+l
poll 10 history_has_focus || fail "1: Ctrl+L did not open the Links window with the keyboard focus: $(history_state)"
sleep 0.5
click_named "QR code" "$role_push_button"
# The sheet opens with the keys on its Copy.
copy_focused() { "$a11y_tree" focused 2>/dev/null | grep -q $'^43\tCopy the QR code image\tshowing'; }
poll 5 copy_focused || fail "1: the QR code sheet's Copy did not take the keys: $("$a11y_tree" focused 2>&1 | paste -sd '|')"
xdotool key Return
# Told as a notice that shows, which screen readers speak.
copy_told() { grep -q $'\tStateChanged\tshowing\t1\t.*\tQR code image copied$' "$log/heard"; }
poll 5 copy_told || fail "1: the copy was not told: $(grep -c . "$log/heard") events heard"
xdotool key Escape
sleep 0.3
xdotool key Escape
poll 5 no_history || fail "1: Escape did not close the Links window"
gone && fail "1: the app ended as the Links window closed"
echo "1. the Links window, its QR code copied and told: ok"

open_settings_from_panel 2
launch_switch="Start Tessa Line at login"
entry=$XDG_CONFIG_HOME/autostart/tessa-line.desktop
poll 5 in_state "$launch_switch" "" "$state_focused" ||
    fail "2: the keys are not on '$launch_switch' but on: $("$a11y_tree" focused)"
# Each checked state told of the switch, one a line (1 on, 0 off).
told_checked() { grep -F $'\tStateChanged\tchecked\t' "$log/heard" | grep -F $'\t'"$launch_switch" | cut -f4 | paste -sd ' '; }
xdotool key space
poll 5 test -e "$entry" || fail "2: Space on '$launch_switch' wrote no autostart entry"
sleep 0.5
[[ $(told_checked) == "1" ]] || fail "2: Space on '$launch_switch' was told as: $(told_checked)"
xdotool key space
poll 5 test ! -e "$entry" || fail "2: Space again left the autostart entry"
sleep 0.5
[[ $(told_checked) == "1 0" ]] || fail "2: Space on and off was told as: $(told_checked)"
xdotool key ctrl+w
poll 5 no_settings || fail "2: Ctrl+W did not close the settings"
gone && fail "2: the app ended as the settings closed"
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "2: the panel did not open: $(panel_state)"
hidden_focused() { "$a11y_tree" focused 2>/dev/null | grep -F $'\thidden'; }
sleep 0.5
[[ -z $(hidden_focused) ]] || fail "2: with the settings closed, these are told to have the keys: $(hidden_focused | paste -sd '|')"
xdotool key Escape
poll 5 no_panel || fail "2: Escape did not close the panel"
echo "2. the settings' switch told once each way, and closed: ok"

xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "3: the panel did not open: $(panel_state)"
xdotool key ctrl+q
expect_clean_exit
app_heard() { grep -q $'^org.a11y.atspi.Event.Object\tStateChanged\t' "$log/heard"; }
app_heard || fail "3: the listener heard no state change"
kill "$listener" 2>/dev/null
echo "3. quit while listened to: ok"
