#!/usr/bin/env bash
# A clipboard owner that never answers, with the real app in a throwaway
# desktop (run inside scripts/with-desktop), automatic shortening on:
#   1. another program takes the clipboard and never answers a request for
#      its contents: the open-pop-up hotkey opens the panel with the keyboard
#      focus without waiting for it (within 2 s beyond its time with an
#      owner that answers, less than the 2.5 s a read waits for an owner),
#      every time, and so does Ctrl+L the Links window;
#      a paste into its field (Ctrl+V) leaves it answering Escape at once;
#   2. once a program that answers copies an address, it is shortened
#      automatically: the app kept watching the clipboard.
#   stuck_clipboard.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-OTHER-PROGRAM
set -uo pipefail
app=$1
fake=$2
other=$3
. "$(dirname "$0")/e2e_lib.sh"

start_isgd_stand_in "$fake"
seed_settings '"hotkeys.open-pop-up": "Ctrl+Alt+P", "autoShortIsActive": true'
start_first "$app"
wait_for_launch_message

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The panel's opening on this desktop with an owner that answers: on a
# loaded machine that alone can take seconds and vary by more than one, so
# each bound below is `margin` beyond it: still less than the 2.5 s a read
# waits for an owner, which an opening that waited for the stuck one takes.
margin=2000
copy 'plain text'
start=$(now_ms)
xdotool key ctrl+alt+p
poll 5 panel_has_focus || fail "the panel did not open ($(panel_state))"
baseline=$(( $(now_ms) - start ))
echo "0. with an owner that answers the panel opened in $baseline ms"
# The Links window, larger, is measured on its own.
start=$(now_ms)
xdotool key ctrl+l
poll 10 history_has_focus || fail "Ctrl+L did not open the Links window: $(history_state)"
linksBaseline=$(( $(now_ms) - start ))
echo "0. with an owner that answers the Links window opened in $linksBaseline ms"
xdotool key ctrl+w
poll 5 no_history || fail "Ctrl+W did not close the Links window"
poll 5 no_panel || fail "the panel stayed open under the Links window"
# A press right after the panel lost its focus is taken for the one that
# closed it: the user pauses first.
sleep 1

# 1. The stuck owner, taken over again before each opening.
"$other" stuck-owner >"$log/stuck.out" 2>"$log/stuck.err" &
stuck=$!
poll 5 grep -q owning "$log/stuck.out" || fail "1: the stuck owner did not take the clipboard: $(cat "$log/stuck.err")"
for round in 1 2 3; do
    start=$(now_ms)
    xdotool key ctrl+alt+p
    poll 5 panel_has_focus || fail "1: round $round: the panel did not open ($(panel_state))"
    took=$(( $(now_ms) - start ))
    (( took < baseline + margin )) || fail "1: round $round: the panel took $took ms to open"
    echo "1. round $round: the panel opened in $took ms"
    xdotool key ctrl+v
    start=$(now_ms)
    xdotool key Escape
    poll 5 no_panel || fail "1: round $round: Escape did not close the panel"
    took=$(( $(now_ms) - start ))
    (( took < baseline + margin )) || fail "1: round $round: after a paste the panel took $took ms to close"
    if (( round < 3 )); then
        kill "$stuck" 2>/dev/null
        wait "$stuck" 2>/dev/null
        spawn_logged stuck "$other" stuck-owner
        stuck=$spawned
        poll 5 grep -q owning "$log/stuck.out" || fail "1: the stuck owner did not take the clipboard again"
    fi
done
xdotool key ctrl+alt+p
poll 5 panel_has_focus || fail "1: the panel did not open for Ctrl+L ($(panel_state))"
start=$(now_ms)
xdotool key ctrl+l
poll 10 history_has_focus || fail "1: Ctrl+L did not open the Links window: $(history_state)"
took=$(( $(now_ms) - start ))
(( took < linksBaseline + margin )) || fail "1: the Links window took $took ms to open"
echo "1. the Links window opened in $took ms"
xdotool key ctrl+w
poll 5 no_history || fail "1: Ctrl+W did not close the Links window"
echo "1. stuck clipboard owner: ok"

# 2. An owner that answers.
copy 'https://example.org/after-the-stuck-one'
kill "$stuck" 2>/dev/null
wait "$stuck" 2>/dev/null
poll 10 clipboard_is "https://is.gd/e2e1" || fail "2: the clipboard holds '$(clipboard)', not the short link"
[[ $(requested_address 1) == 'https://example.org/after-the-stuck-one' ]] || fail "2: the service was sent '$(requested_address 1)'"
echo "2. automatic shortening after it: ok"

kill -TERM "$pid"
expect_clean_exit
