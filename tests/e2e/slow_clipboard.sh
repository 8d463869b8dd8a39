#!/usr/bin/env bash
# Clipboard owners that answer late or keep taking the clipboard, with the
# real app in a throwaway desktop (run inside scripts/with-desktop):
#   1. owners that answer each request 200 ms, 600 ms and 2 s after it
#      came: the quick-short hotkey shortens their address (one request
#      each);
#   2. with automatic shortening on, the same owners' plain copies are
#      shortened once each, and their copies marked secret by a password
#      manager are never sent and stay on the clipboard;
#   3. an owner that takes the clipboard a thousand times a second and
#      answers each time: the panel still opens, the app spends at most
#      half the time working (processor time, which a loaded machine does
#      not stretch as it stretches the clock), and its memory stays bounded.
#   slow_clipboard.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-OTHER-PROGRAM
set -uo pipefail
app=$1
fake=$2
other=$3
. "$(dirname "$0")/e2e_lib.sh"

start_isgd_stand_in "$fake"
seed_settings '"hotkeys.quick-short": "Ctrl+Alt+K", "hotkeys.toggle-auto-short": "Ctrl+Alt+J", "hotkeys.open-pop-up": "Ctrl+Alt+P"'
start_first "$app"
wait_for_launch_message

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# The app's processor time, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

owner=
# Copies $2 through an owner answering after $1 ms ($3: "secret" marks it).
slow_copy() {
    spawn_logged slow "$other" slow-owner "$1" "$2" ${3:-}
    owner=$spawned
    poll 5 grep -q copied "$log/slow.out" || fail "the slow owner did not copy: $(cat "$log/slow.err")"
}
end_owner() {
    kill "$owner" 2>/dev/null
    wait "$owner" 2>/dev/null
    owner=
}

# 1. The hotkey.
n=0
for delay in 200 600 2000; do
    address="https://example.org/by-hotkey-$delay"
    slow_copy "$delay" "$address"
    xdotool key ctrl+alt+k
    n=$((n + 1))
    poll 15 clipboard_is "https://is.gd/e2e$n" || fail "1: $delay ms: the clipboard holds '$(clipboard)', not the short link"
    requests_are $n || fail "1: $delay ms: the service got $(request_count) requests"
    [[ $(requested_address $n) == "$address" ]] || fail "1: $delay ms: the service was sent '$(requested_address $n)'"
    end_owner
    echo "1. an owner answering after $delay ms, by the hotkey: ok"
done

# 2. Automatic shortening.
xdotool key ctrl+alt+j
poll 5 grep -q '"autoShortIsActive": true' "$standard_file" || fail "2: automatic shortening did not turn on"
for delay in 200 600; do
    secret="https://news.example.com/account/reset?token=SECRET-$delay"
    slow_copy "$delay" "$secret" secret
    # Past the longest a read waits for its owner, and a watcher's tick.
    sleep 7
    requests_are $n || fail "2: $delay ms: the secret copy was sent: $(tail -1 "$requests")"
    clipboard_is "$secret" || fail "2: $delay ms: the clipboard became '$(clipboard)'"
    end_owner
    echo "2. a secret copy of an owner answering after $delay ms: left alone"

    address="https://example.org/automatic-$delay"
    slow_copy "$delay" "$address"
    n=$((n + 1))
    poll 15 clipboard_is "https://is.gd/e2e$n" || fail "2: $delay ms: the clipboard holds '$(clipboard)', not the short link"
    sleep 2
    requests_are $n || fail "2: $delay ms: the service got $(request_count) requests"
    [[ $(requested_address $n) == "$address" ]] || fail "2: $delay ms: the service was sent '$(requested_address $n)'"
    end_owner
    echo "2. a plain copy of an owner answering after $delay ms: shortened once"
done
stored=$(grep -rlF SECRET- "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" 2>/dev/null)
[[ -z $stored ]] || fail "2: a secret copy was stored in $stored"

# 3. An owner that keeps taking the clipboard.
copy 'plain text'
before=$(rss_kb)
cpu_before=$(cpu_ticks)
start=$(now_ms)
"$other" busy-owner 'busy owner text' >"$log/busy.out" 2>"$log/busy.err" &
busy=$!
poll 5 grep -q owning "$log/busy.out" || fail "3: the busy owner did not take the clipboard: $(cat "$log/busy.err")"
for round in 1 2 3; do
    sleep 2
    xdotool key ctrl+alt+p
    poll 10 panel_has_focus || fail "3: round $round: the panel did not open ($(panel_state))"
    echo "3. round $round: the panel opened"
    xdotool key Escape
    poll 5 no_panel || fail "3: round $round: Escape did not close the panel"
done
sleep 4
after=$(rss_kb)
busy_ms=$(( $(now_ms) - start ))
worked_ms=$(( ($(cpu_ticks) - cpu_before) * 1000 / $(getconf CLK_TCK) ))
asks=$(grep -c asked "$log/busy.out")
kill "$busy" 2>/dev/null
wait "$busy" 2>/dev/null
! gone || fail "3: the app ended"
echo "3. in $busy_ms ms of the busy owner: the app read it $asks times and worked $worked_ms ms"
(( worked_ms * 2 <= busy_ms )) || fail "3: the app worked $worked_ms ms of $busy_ms ms with the busy owner"
echo "3. memory: $((before / 1024)) MB before the busy owner, $((after / 1024)) MB after it"
(( after < before + 100 * 1024 )) || fail "3: the app's memory grew from $((before / 1024)) to $((after / 1024)) MB"

kill -TERM "$pid"
expect_clean_exit
