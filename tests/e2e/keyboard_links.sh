#!/usr/bin/env bash
# The Links window by keyboard alone, in a throwaway desktop with a window
# manager (run inside scripts/with-desktop), over three links made from the
# pop-up panel's form on a local stand-in for is.gd:
#   1. from the search field, Tab alone reaches the list: End there selects
#      the oldest link (Ctrl+C copies it), Home the newest, Down and Page
#      Down move down, Up back;
#   2. Escape in the search field gives the list the keys back: End selects
#      the oldest link again;
#   3. Escape on the list closes the window; opened again, Ctrl+W closes it
#      from the search field.
#   keyboard_links.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"

start_isgd_stand_in "$fake"
seed_settings
start_window_manager
start_first "$app"
wait_for_launch_message

key() { xdotool key --delay 60 "$@"; sleep 0.2; }
# Presses $1, then copies until the selection is $2 (the list takes a moment
# to follow); fails with $3.
select_by() {
    key "$1"
    for _ in 1 2 3 4 5; do
        copies "$2" && return 0
        sleep 0.2
    done
    fail "$3: after $1 Ctrl+C copied '$copied', not $2"
}

for n in 1 2 3; do
    make_link "https://example.org/link-$n" "https://is.gd/e2e$n"
    xdotool key Escape
    poll 5 no_panel || fail "Escape did not close the panel"
done

# Opens the window from the panel; fails with $1.
open_links() {
    xdotool mousemove --window "$icon" 11 11 click 1
    poll 5 panel_has_focus || fail "$1: the panel did not open: $(panel_state)"
    xdotool key ctrl+l
    poll 10 history_has_focus || fail "$1: Ctrl+L did not open the Links window with the keyboard focus: $(history_state)"
}
open_links 1
for _ in 1 2 3 4 5; do
    copies https://is.gd/e2e3 && break
done
[[ $copied == https://is.gd/e2e3 ]] || fail "1: the window opened with '$copied' selected, not the newest link"

# 1. From the search field, Tab until End selects the oldest link: only the
# list takes End so (on a button it does nothing, and Ctrl+C copies the
# newest).
key ctrl+f
reached=
for (( i = 1; i <= 16; i++ )); do
    key Tab End
    if copies https://is.gd/e2e1; then
        reached=$i
        break
    fi
done
[[ -n $reached ]] || fail "1: Tab never reached the list (Ctrl+C copies '$copied')"
select_by Home https://is.gd/e2e3 1
select_by Down https://is.gd/e2e2 1
select_by Page_Down https://is.gd/e2e1 1
select_by Up https://is.gd/e2e2 1
echo "1. Tab reaches the list after $reached stops; Home, End, Up, Down and Page Down move the selection: ok"

# 2. Escape in the search field, then End on the list.
select_by Home https://is.gd/e2e3 2
key ctrl+f Escape
select_by End https://is.gd/e2e1 2
find_history || fail "2: Escape in the search field closed the window"
echo "2. Escape in the search field gives the list the keys: ok"

# 3. Escape on the list closes the window; Ctrl+W from the search field.
key Escape
poll 5 no_history || fail "3: Escape on the list did not close the window"
open_links 3
key ctrl+f ctrl+w
poll 5 no_history || fail "3: Ctrl+W in the search field did not close the window"
echo "3. Escape and Ctrl+W close the window: ok"

kill -TERM "$pid"
expect_clean_exit
