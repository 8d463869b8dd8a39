#!/usr/bin/env bash
# The pop-up panel of the real app in a throwaway desktop (run inside
# scripts/with-desktop):
#   1. the open-pop-up hotkey opens it before the tray icon was ever clicked,
#      and closes it again;
#   2. a click on the tray icon opens it right under the icon, inside the
#      screen, with the keyboard focus;
#   3. Escape closes it;
#   4. a click on the icon while it is open closes it, and it stays closed;
#   5. an address typed into its form and Ctrl+Return (Return would move on
#      to the custom slug, which is.gd takes) make one short link on the
#      default domain's service (a local stand-in for is.gd): the clipboard
#      holds it and the panel grows by the recent link's row; Escape closes
#      the panel;
#   6. the first key after an opening reaches the address field, wherever
#      the keys were when the panel closed: with a copied address offered
#      in the form and the keys left on the newest link's menu button, the
#      hotkey opens the panel again and Ctrl+A and a typed address replace
#      the offered one.
#   pop_up_panel.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"

start_isgd_stand_in "$fake"


seed_settings '"hotkeys.open-pop-up": "Ctrl+Alt+P"'
start_first "$app"
wait_for_launch_message

# 1. The hotkey, before any click.
xdotool key ctrl+alt+p
poll 5 panel_has_focus || fail "1: the hotkey did not open the panel with the keyboard focus ($(panel_state))"
xdotool key ctrl+alt+p
poll 5 no_panel || fail "1: the hotkey did not close the panel"
echo "1. hotkey before the first click: ok"

# 2. Under the icon.
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "2: a click on the icon did not open the panel with the keyboard focus ($(panel_state))"
eval "$(xdotool getwindowgeometry --shell "$icon")"
icon_bottom=$(( Y + HEIGHT )) icon_x=$X
eval "$(xdotool getwindowgeometry --shell "$panel")"
eval "$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); printf "screen_width=%s\n", d[1] }')"
(( Y == icon_bottom )) || fail "2: the panel's top is at $Y, the icon's bottom at $icon_bottom"
(( X <= icon_x && X + WIDTH <= screen_width )) || fail "2: the panel at x $X (width $WIDTH) is not under the icon at $icon_x inside the screen"
echo "2. under the icon: ok"

# 3. Escape.
xdotool key Escape
poll 5 no_panel || fail "3: Escape did not close the panel"
echo "3. Escape: ok"

# 4. A click on the icon while it is open.
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "4: the panel did not open again ($(panel_state))"
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 no_panel || fail "4: a click on the icon did not close the panel"
sleep 1
no_panel || fail "4: the panel opened again after the closing click"
echo "4. closing click: ok"

# 5. A link from the form.
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "5: the panel did not open ($(panel_state))"
eval "$(xdotool getwindowgeometry --shell "$panel")"
height_before=$HEIGHT
xdotool type --delay 20 'https://example.org/from-the-panel'
xdotool key ctrl+Return
poll 10 clipboard_is "https://is.gd/e2e1" || fail "5: the clipboard holds '$(clipboard)'"
(( $(request_count) == 1 )) || fail "5: the service got $(request_count) requests"
grep -q 'url=https%3A%2F%2Fexample.org%2Ffrom-the-panel' "$requests" || fail "5: the service was sent $(cat "$requests")"
grown() { find_panel && eval "$(xdotool getwindowgeometry --shell "$panel")" && (( HEIGHT > height_before )); }
poll 5 grown || fail "5: the panel did not grow by the new link's row ($height_before high)"
xdotool key Escape
poll 5 no_panel || fail "5: Escape did not close the panel"
(( $(request_count) == 1 )) || fail "5: the service got $(request_count) requests"
echo "5. a link from the form: ok"

# 6. The first key after an opening.
copy 'https://example.org/offered'
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "6: the panel did not open ($(panel_state))"
sleep 0.3
xdotool key shift+Tab
sleep 0.2
xdotool key Escape
poll 5 no_panel || fail "6: Escape did not close the panel"
xdotool key ctrl+alt+p
poll 5 panel_has_focus || fail "6: the hotkey did not open the panel ($(panel_state))"
xdotool key ctrl+a
xdotool type --delay 20 'https://example.org/first-key'
xdotool key ctrl+Return
poll 10 clipboard_is "https://is.gd/e2e2" || fail "6: the clipboard holds '$(clipboard)'"
grep -q 'url=https%3A%2F%2Fexample.org%2Ffirst-key' "$requests" ||
    fail "6: the typed address did not reach the form; the service was sent $(cat "$requests")"
xdotool key Escape
poll 5 no_panel || fail "6: Escape did not close the panel"
echo "6. the first key reaches the address field: ok"

kill -TERM "$pid"
expect_clean_exit
