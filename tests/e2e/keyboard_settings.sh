#!/usr/bin/env bash
# The settings window by keyboard alone, in a throwaway desktop with a window
# manager (run inside scripts/with-desktop). is.gd is connected (pointed at a
# local stand-in); the Integrations tab's Add button has the focus:
#   1. Return opens the picker of services, Escape closes it, and Return
#      opens it again: the focus went back to Add, not to the tab bar;
#   2. the arrows choose is.gd and Return connects it: the alert "is.gd is
#      already connected." shows, and Return closes it; Return again opens
#      the picker: the focus is back on Add;
#   3. the arrows choose v.gd and Return connects it;
#   4. the custom service's sheet, chosen by the arrows, closes by Escape and
#      the focus is back on Add;
#   5. in that sheet filled by keyboard (its endpoint on the stand-in), Tab
#      reaches Cancel and Return closes the sheet: no test request reached
#      the stand-in, and the focus is back on Add;
#   6. Shift+Tab reaches v.gd's "…", Space opens its menu, Down highlights
#      Delete (its Edit is hidden) and Return asks; Escape keeps v.gd and
#      the focus on "…", so Space, Down and Return ask again, and Tab to
#      Delete (Cancel has the focus) and Return remove it.
# Whether a modal sheet is over the window is read from the window's
# colours: the dim greys the white around the sheet.
#   keyboard_settings.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-WINDOW-COLORS PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
window_colors=$3
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$4"

start_isgd_stand_in "$fake"
seed_settings
start_window_manager
export TESSALINE_COLOR_SCHEME=light

key() { xdotool key --delay 80 "$@"; sleep 0.4; }
integrations() { grep -o '"integrationID": *"[^"]*"' "$shared_file" | sed 's/.*: *"//; s/"$//' | sort | tr '\n' ' '; }
connected() { [[ $(integrations) == "$1" ]]; }

start_first "$app"
wait_for_launch_message

open_settings_from_panel
sleep 0.5
poll 5 modal_closed || fail "the settings window shows $(tab_bar_pixels) pixels of its tab bar"

# The Integrations tab (the third), then Shift+Tab: the tab bar is one stop,
# so it wraps to the window's last control, the pane's Add.
integrations_tab() {
    click_named Integrations "$role_tab"
    sleep 0.2
}
integrations_tab
key shift+Tab

# 1. The picker opens, closes by Escape, and opens again from Add.
key Return
poll 5 modal_open || fail "1: Return on Add opened no picker ($(tab_bar_pixels) pixels of the tab bar)"
key Escape
poll 5 modal_closed || fail "1: Escape left the picker open"
has_focus_window() { settings_has_focus; }
has_focus_window || fail "1: Escape in the picker closed the settings window"
key Return
poll 5 modal_open || fail "1: after Escape, Return opened no picker: the focus left Add"
echo "1. the picker opened, left by Escape, opened again by Return: ok"

# 2. is.gd (the seventh service) chosen by the arrows: already connected.
key Down Down Down Down Down Down
key Return
sleep 0.5
modal_open || fail "2: no alert shows"
connected "is.gd " || fail "2: the integrations are: $(integrations)"
key Return
poll 5 modal_closed || fail "2: Return did not close the alert"
key Return
poll 5 modal_open || fail "2: after the alert, Return opened no picker: the focus left Add"
echo "2. the alert closed by Return, the focus back on Add: ok"

# 3. v.gd, the next one down, connected by Return.
key Down Down Down Down Down Down Down
key Return
poll 5 connected "is.gd v.gd " || fail "3: the integrations are: $(integrations)"
poll 5 modal_closed || fail "3: the picker stayed open"
echo "3. v.gd chosen by the arrows and connected by Return: ok"

# 4. The custom service's sheet (the last service) closes by Escape; the
# focus is back on Add.
key Return
poll 5 modal_open || fail "4: Return opened no picker"
key Down Down Down Down Down Down Down Down
key Return
sleep 0.5
modal_open || fail "4: no sheet shows"
key Escape
poll 5 modal_closed || fail "4: Escape left the sheet open"
key Return
poll 5 modal_open || fail "4: after the sheet, Return opened no picker: the focus left Add"
key Escape
poll 5 modal_closed || fail "4: Escape left the picker open"
echo "4. the custom service's sheet closed, the focus back on Add: ok"

# 5. Return on Cancel cancels, though the filled form could be added. The
# sheet opens with the keys in its first field, the endpoint; Tab goes on
# to the address parameter, then ten more stops (slug parameter, a
# header's key and value, the two methods, the two body encodings, a
# parameter's key and value) to Cancel.
requests_before=$(request_count)
key Return
poll 5 modal_open || fail "5: Return opened no picker"
key Down Down Down Down Down Down Down Down
key Return
sleep 0.5
modal_open || fail "5: no sheet shows"
xdotool type --delay 5 "http://127.0.0.1:$port/create.php?format=json"
key Tab
xdotool type --delay 5 "url"
key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
key Return
poll 5 modal_closed || fail "5: Return on Cancel left the sheet open"
sleep 1
(( $(request_count) == requests_before )) || fail "5: Return on Cancel sent $(( $(request_count) - requests_before )) test requests"
connected "is.gd v.gd " || fail "5: the integrations are: $(integrations)"
key Return
poll 5 modal_open || fail "5: after Cancel, Return opened no picker: the focus left Add"
key Escape
poll 5 modal_closed || fail "5: Escape left the picker open"
echo "5. Return on Cancel closed the filled sheet, no test request sent: ok"

# 6. v.gd removed through its row menu.
key shift+Tab
key space
key Down
key Return
poll 5 modal_open || fail "6: Delete in the row menu opened no dialog"
key Escape
poll 5 modal_closed || fail "6: Escape left the dialog open"
connected "is.gd v.gd " || fail "6: Escape changed the integrations: $(integrations)"
key space
key Down
key Return
poll 5 modal_open || fail "6: after Escape, the row menu asked nothing: the focus left its button"
key Tab Return
poll 5 connected "is.gd " || fail "6: the integrations are: $(integrations)"
poll 5 modal_closed || fail "6: the dialog stayed open"
echo "6. v.gd removed through its row menu by keyboard: ok"

kill -TERM "$pid"
expect_clean_exit
