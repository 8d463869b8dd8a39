#!/usr/bin/env bash
# The settings window of the real app in a throwaway desktop (run inside
# scripts/with-desktop). The default domain is on the is.gd preset service,
# whose address points at a local stand-in:
#   1. Ctrl+, in the pop-up panel opens the settings window on its general
#      tab;
#   2. launch at login on writes the autostart entry, whose Exec starts this
#      app marked as a login start; off removes it;
#   3. Ctrl+Alt+Y recorded for shortening the clipboard is stored and works
#      at once: pressed, it shortens the copied address, without a restart;
#   4. Ctrl+Alt+T, which another program holds, reaches the recorder, which
#      refuses it: Ctrl+Alt+Y stays stored and works.
#   settings.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-OTHER-PROGRAM PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
other=$3
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$4"

start_isgd_stand_in "$fake"
seed_settings

entry=$XDG_CONFIG_HOME/autostart/tessa-line.desktop

start_first "$app"
wait_for_launch_message

# 1. From the panel.
open_settings_from_panel 1
[[ $(xdotool getwindowgeometry "$settings") == *"Geometry: 612x650"* ]] || fail "1: the window is $(xdotool getwindowgeometry "$settings")"
echo "1. settings from the panel: ok"

# 2. Launch at login: the general tab's first switch.
[[ ! -e $entry ]] || fail "2: an autostart entry exists before the switch"
click_named "Start Tessa Line at login"
poll 5 test -e "$entry" || fail "2: switching launch at login on wrote no autostart entry"
grep -qxF "Exec=\"$(readlink -f "$app")\" \"--launched-at-login\"" "$entry" || fail "2: the entry is: $(cat "$entry")"
click_named "Start Tessa Line at login"
poll 5 test ! -e "$entry" || fail "2: switching launch at login off left the autostart entry"
echo "2. launch at login on and off: ok"

# 3. The quick-short hotkey, recorded on the hotkeys tab.
click_named Hotkeys "$role_tab"
click_named "Shorten the clipboard"
xdotool key ctrl+alt+y
poll 5 grep -q '"hotkeys.quick-short": "Ctrl+Alt+Y"' "$standard_file" ||
    fail "3: the hotkey was not stored: $(cat "$standard_file")"
copy 'https://example.org/recorded-hotkey'
xdotool key ctrl+alt+y
poll 10 clipboard_is "https://is.gd/e2e1" || fail "3: the clipboard holds '$(clipboard)', not the short link"
(( $(request_count) == 1 )) || fail "3: the service got $(request_count) requests"
echo "3. recorded hotkey works at once: ok"

# 4. A combination another program holds. Were it not to reach the recorder,
# the recorder would still listen and take Ctrl+Alt+Y below for itself.
"$other" grab-key >"$log/grabber.out" 2>"$log/grabber.err" &
grabber=$!
poll 5 grep -q grabbed "$log/grabber.out" || fail "4: the other program could not grab Ctrl+Alt+T: $(cat "$log/grabber.err")"
click_named "Shorten the clipboard"
xdotool key ctrl+alt+t
sleep 0.5
grep -q '"hotkeys.quick-short": "Ctrl+Alt+Y"' "$standard_file" || fail "4: the stored hotkey changed: $(cat "$standard_file")"
copy 'https://example.org/after-refusal'
xdotool key ctrl+alt+y
poll 10 clipboard_is "https://is.gd/e2e2" || fail "4: Ctrl+Alt+Y no longer shortens: the clipboard holds '$(clipboard)'"
kill "$grabber" 2>/dev/null
wait "$grabber" 2>/dev/null
echo "4. combination of another program refused: ok"

kill -TERM "$pid"
expect_clean_exit
