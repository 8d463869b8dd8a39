#!/usr/bin/env bash
# The tray bubble of the real app while a screen reader listens for state
# changes, as Orca does, in a throwaway desktop (run inside
# scripts/with-desktop). Each message is told as a notification that shows,
# which screen readers speak, in the words the bubble draws, once, as the
# bubble shows it:
#   1. the launch message;
#   2. the quick-short hotkey on a copied address: "Shortening…", then
#      "Copied" and the short link;
#   3. the hotkey on a copy that is no address;
#   4. the toggle's hotkey: automatic shortening on, then off.
#   bubble_by_screen_reader.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$3"

start_isgd_stand_in "$fake"
seed_settings '"hotkeys.quick-short": "Ctrl+Alt+K", "hotkeys.toggle-auto-short": "Ctrl+Alt+J"'
"$a11y_tree" listen --names object:state-changed >"$log/heard" 2>"$log/listener.err" &
listener=$!
listening() { grep -qx listening "$log/heard"; }
poll 5 listening || fail "the listener did not start: $(cat "$log/listener.err")"

# How often the notification $1 was told as it showed.
times_told() {
    awk -F'\t' -v role="$role_notification" -v name="$1" \
        '$2 == "StateChanged" && $3 == "showing" && $4 == 1 && $7 == role && $8 == name' "$log/heard" | wc -l
}
told() { (( $(times_told "$1") > 0 )); }
bubble_shows() { not_only_icon_visible; }
what_was_heard() { grep -F $'\tStateChanged\tshowing\t' "$log/heard" | cut -f4,7- | paste -sd '|'; }
# Waits until $2 is told, and checks the bubble shows then. $1 names the step.
hear() {
    poll 10 told "$2" || fail "$1: '$2' was not told; heard: $(what_was_heard)"
    bubble_shows || fail "$1: '$2' was told, but the bubble does not show"
}

start_first "$app"
launch="Tessa Line is running in the system tray."
hear 1 "$launch"
poll 10 only_icon_visible || fail "1: the launch message did not go away"
echo "1. the launch message told: ok"

address=https://example.org/heard
copy "$address"
poll 5 clipboard_is "$address" || fail "2: xclip did not copy"
xdotool key ctrl+alt+k
hear 2 "Copied https://is.gd/e2e1"
clipboard_is https://is.gd/e2e1 || fail "2: the clipboard holds '$(clipboard)', not the short link"
told "Shortening…" || fail "2: the shortening was not told; heard: $(what_was_heard)"
poll 10 only_icon_visible || fail "2: the bubble did not go away"
echo "2. the quick short told: ok"

copy 'no address at all'
poll 5 clipboard_is 'no address at all' || fail "3: xclip did not copy"
xdotool key ctrl+alt+k
hear 3 "The clipboard holds no address to shorten"
poll 10 only_icon_visible || fail "3: the bubble did not go away"
echo "3. a copy that is no address told: ok"

xdotool key ctrl+alt+j
hear 4 "Automatic shortening is on"
xdotool key ctrl+alt+j
hear 4 "Automatic shortening is off"
poll 10 only_icon_visible || fail "4: the bubble did not go away"
echo "4. automatic shortening on and off told: ok"

# Each once: told again, a screen reader says it again.
for said in "$launch" "Shortening…" "Copied https://is.gd/e2e1" "The clipboard holds no address to shorten" \
    "Automatic shortening is on" "Automatic shortening is off"; do
    [[ $(times_told "$said") -eq 1 ]] || fail "5: '$said' was told $(times_told "$said") times; heard: $(what_was_heard)"
done
echo "5. each message told once: ok"

kill "$listener" 2>/dev/null
kill -TERM "$pid"
expect_clean_exit
