#!/usr/bin/env bash
# A stored link that is no web address, in a throwaway desktop with a window
# manager (run inside scripts/with-desktop). xdg-open comes first on the
# app's PATH, notes what it was asked to open and fails, as it does with no
# browser set.
#   1. two links made from the panel (on a local stand-in for is.gd); with
#      the app stopped, the older one's destination in the stored history
#      becomes a file: address, as a synced or hostile store could make it;
#   2. in the Links window, Open in Browser (Ctrl+O) on the web link hands it
#      to xdg-open, and the alert that no browser opened it offers its
#      address to copy (Ctrl+C);
#   3. on the file: link it hands nothing to xdg-open, and an alert shows
#      that has no address to copy: it says that the link is not a web
#      address. Return closes it.
#   refused_link.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-WINDOW-COLORS
set -uo pipefail
app=$1
fake=$2
window_colors=$3
. "$(dirname "$0")/e2e_lib.sh"

launcher=$log/bin
mkdir -p "$launcher"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/launched"\nexit 3\n' "$log" >"$launcher/xdg-open"
chmod +x "$launcher/xdg-open"
export PATH=$launcher:$PATH

start_isgd_stand_in "$fake"
seed_settings
start_window_manager
export TESSALINE_COLOR_SCHEME=light

key() { xdotool key --delay 80 "$@"; sleep 0.4; }
launches() { [[ -s $log/launched ]] && wc -l <"$log/launched" || echo 0; }
# The Links window's white turns grey under a modal's dim.
history_dimmed() { "$window_colors" "$history" '#949495' 2>/dev/null | awk '{ print $2 }'; }
alert_open() { (( $(history_dimmed) >= 20000 )); }
alert_closed() { (( $(history_dimmed) < 2000 )); }

# 1. Two links, then the older one's destination made a file: address.
start_first "$app"
wait_for_launch_message
make_link 'https://example.org/harmless-page' 'https://is.gd/e2e1'
xdotool key Escape
poll 5 no_panel || fail "1: Escape did not close the panel"
make_link 'https://example.org/web-page' 'https://is.gd/e2e2'
xdotool key Escape
kill -TERM "$pid"
expect_clean_exit
store=$(grep -rlF --include=cloud-store.json 'https://example.org/harmless-page' "$XDG_DATA_HOME" 2>/dev/null | head -1)
[[ -n $store ]] || fail "1: the stored history was not found"
# Changed as if long after the links were made: the app's own recent
# changes, kept in its journal in the state folder, would be made again
# over it otherwise.
rm -rf "${XDG_STATE_HOME:-$HOME/.local/state}"/*/journals
sed -i 's|https://example.org/harmless-page|file:///etc/passwd|' "$store"
grep -qF 'file:///etc/passwd' "$store" || fail "1: the stored record was not changed"
echo "1. a stored link to a file: ok"

start_first "$app"
wait_for_launch_message
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "the panel did not open: $(panel_state)"
xdotool key ctrl+l
poll 10 history_has_focus || fail "Ctrl+L did not open the Links window: $(history_state)"
# The newest link, the web one, is selected once the history has loaded.
for _ in 1 2 3 4 5; do
    copies https://is.gd/e2e2 && break
done
[[ $copied == https://is.gd/e2e2 ]] || fail "the web link is not selected ('$copied')"

# 2. The web link goes to xdg-open, which opens nothing: its alert offers
# the address.
key ctrl+o
poll 10 test "$(launches)" -ge 1 || fail "2: xdg-open was not asked"
[[ $(cat "$log/launched") == https://example.org/web-page ]] || fail "2: xdg-open was asked to open '$(cat "$log/launched")'"
poll 5 alert_open || fail "2: no alert shows ($(history_dimmed) dimmed pixels)"
printf '' | xclip -selection clipboard
key ctrl+c
poll 5 clipboard_is https://example.org/web-page || fail "2: the alert's Copy put '$(clipboard)' on the clipboard"
key Return
poll 5 alert_closed || fail "2: Return did not close the alert"
echo "2. no browser for the web link is told: ok"

# 3. The file: link reaches no launcher; its alert has no address to copy.
key Down
for _ in 1 2 3 4 5; do
    copies https://is.gd/e2e1 && break
    key Down
done
[[ $copied == https://is.gd/e2e1 ]] || fail "3: the stored link is not selected ('$copied')"
key ctrl+o
poll 5 alert_open || fail "3: no alert shows ($(history_dimmed) dimmed pixels)"
sleep 1
[[ $(launches) -eq 1 ]] || fail "3: xdg-open was asked to open: $(tail -1 "$log/launched")"
printf 'unchanged' | xclip -selection clipboard -i
key ctrl+c
sleep 0.5
clipboard_is unchanged || fail "3: the alert offered '$(clipboard)' to copy, as for a page no browser opened"
key Return
poll 5 alert_closed || fail "3: Return did not close the alert"
history_has_focus || fail "3: the Links window lost the focus"
echo "3. the file: link opens nothing and is told: ok"

kill -TERM "$pid"
expect_clean_exit
