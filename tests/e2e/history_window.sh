#!/usr/bin/env bash
# The history window of the real app in a throwaway desktop (run inside
# scripts/with-desktop):
#   1. two links made from the pop-up panel's form (on a local stand-in for
#      is.gd), the second one last;
#   2. Ctrl+L in the panel opens the history window ("Links") with the new
#      link at the top and selected: Ctrl+C copies its short address;
#   3. Ctrl+F and part of the new link's destination leave only that link:
#      after Escape (which leaves the field) Up and Down keep the selection
#      on it;
#   4. Escape again ends the search: both links are back, and Up and Down
#      end on the older one;
#   5. with the window closed, "View analytics" in the menu of the panel's
#      row for the older link opens the window with that link selected; a
#      search for its address leaves only it, and Escape brings both back.
#   history_window.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"

start_isgd_stand_in "$fake"


seed_settings
start_first "$app"
wait_for_launch_message

# 1. Two links from the panel's form.
make_link 'https://example.org/older-link' 'https://is.gd/e2e1'
xdotool key Escape
poll 5 no_panel || fail "1: Escape did not close the panel"
make_link 'https://example.org/from-the-panel' 'https://is.gd/e2e2'
(( $(request_count) == 2 )) || fail "1: the service got $(request_count) requests"
echo "1. two links from the panel: ok"

# 2. The link list from the panel, the new link selected.
xdotool key ctrl+l
poll 10 history_has_focus || fail "2: Ctrl+L did not open the history window with the keyboard focus: $(history_state)"
# The newest link is selected once the history has loaded.
for _ in 1 2 3 4 5; do
    copies https://is.gd/e2e2 && break
done
[[ $copied == https://is.gd/e2e2 ]] || fail "2: Ctrl+C copied '$copied', not the new link"
echo "2. history window with the new link on top: ok"

# 3. A search for the new link's destination.
xdotool key ctrl+f
xdotool type --delay 20 'from-the'
xdotool key Escape
# The results come a moment after the typing: until then Up and Down move
# from the new link to the older one.
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool key Up Down
    copies https://is.gd/e2e2 && break
    sleep 0.2
done
[[ $copied == https://is.gd/e2e2 ]] || fail "3: Down in the search's results selected '$copied'"
find_history || fail "3: Escape in the search field closed the window"
echo "3. search: ok"

# 4. Escape ends the search.
xdotool key Escape
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool key Up Down
    copies https://is.gd/e2e1 && break
    sleep 0.2
done
[[ $copied == https://is.gd/e2e1 ]] || fail "4: Down after the search selected '$copied', not the older link"
find_history || fail "4: Escape ending the search closed the window"
echo "4. end of the search: ok"

# 5. "View analytics" from the panel.
xdotool key Escape
poll 5 no_history || fail "5: Escape did not close the history window"
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "5: the panel did not open ($(panel_state))"
# From the address field: the panel's menu, the domain, the slug, the tags,
# then each row's copy and menu buttons, newest row first.
# The row's menu lies inside the panel and opens on its first entry, View
# analytics.
xdotool key --delay 100 Tab Tab Tab Tab Tab Tab Tab Tab Return
sleep 0.3
xdotool key Return
poll 10 history_has_focus || fail "5: View analytics did not open the history window with the keyboard focus: $(history_state)"
for _ in 1 2 3 4 5; do
    copies https://is.gd/e2e1 && break
done
[[ $copied == https://is.gd/e2e1 ]] || fail "5: the window opened with '$copied' selected, not the older link"
xdotool key ctrl+f
xdotool type --delay 20 'older-li'
xdotool key Escape
# Only the older link is left: Up and Down stay on it.
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool key Down Down Up Down
    copies https://is.gd/e2e1 && break
    sleep 0.2
done
[[ $copied == https://is.gd/e2e1 ]] || fail "5: in the search's results Down selected '$copied'"
xdotool key Escape
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool key Down Up
    copies https://is.gd/e2e2 && break
    sleep 0.2
done
[[ $copied == https://is.gd/e2e2 ]] || fail "5: after Escape the newer link is not back ('$copied')"
echo "5. view analytics from the panel: ok"

kill -TERM "$pid"
expect_clean_exit
