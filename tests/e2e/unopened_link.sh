#!/usr/bin/env bash
# A page that no browser opens, in a throwaway desktop with a window manager
# (run inside scripts/with-desktop). xdg-open is there but fails, as it does
# on a desktop with no browser set; it comes first on the app's PATH and
# notes what it was asked to open.
#   1. About's Visit Website hands the website to xdg-open, and the alert
#      "No browser opened the page" shows over the settings window;
#   2. its Copy (Ctrl+C) puts the page's address on the clipboard, Return
#      closes it;
#   3. the address never reaches the app's log.
# Whether the alert is over the window is read from the window's colours:
# the dim greys the white around it.
#   unopened_link.sh PATH-TO-TESSALINE PATH-TO-WINDOW-COLORS PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
window_colors=$2
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$3"

website='https://site.tessaline.example/?from=e2e-secret'
export TESSALINE_WEBSITE_URL=$website
launcher=$log/bin
mkdir -p "$launcher"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/launched"\necho "xdg-open: no method available for opening $1" >&2\nexit 3\n' \
    "$log" >"$launcher/xdg-open"
chmod +x "$launcher/xdg-open"
export PATH=$launcher:$PATH

seed_settings
start_window_manager
export TESSALINE_COLOR_SCHEME=light

key() { xdotool key --delay 80 "$@"; sleep 0.4; }
launched() { [[ -s $log/launched ]]; }

start_first "$app"
wait_for_launch_message

open_settings_from_panel
sleep 0.5
poll 5 modal_closed || fail "the settings window shows $(tab_bar_pixels) pixels of its tab bar"

# 1. The About tab, then Tab from it to the pane's first control, Visit
# Website.
click_named About "$role_tab"
sleep 0.2
key Tab
key Return
poll 10 launched || fail "1: xdg-open was not asked"
[[ $(cat "$log/launched") == "$website" ]] || fail "1: xdg-open was asked to open '$(cat "$log/launched")'"
poll 5 modal_open || fail "1: no alert shows ($(dimmed_pixels) dimmed pixels)"
echo "1. the page no browser opened is told: ok"

# 2. Copy, then Return closes the alert.
key ctrl+c
poll 5 clipboard_is "$website" || fail "2: the clipboard holds '$(clipboard)'"
key Return
poll 5 modal_closed || fail "2: Return did not close the alert"
settings_has_focus || fail "2: the settings window lost the focus"
echo "2. the address copied, the alert closed: ok"

# 3. The address with its query is in no log of the app.
! stderr_has "e2e-secret" || fail "3: the address was logged with its query"
echo "3. nothing logged: ok"

kill -TERM "$pid"
expect_clean_exit
