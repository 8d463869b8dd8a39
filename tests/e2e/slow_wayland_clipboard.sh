#!/usr/bin/env bash
# Wayland programs' copies answered late, with the real app in a Wayland
# session whose compositor offers data-control (run inside
# scripts/with-desktop --kde or --sway), started as the desktop starts it:
#   1. the app says that it runs through Xwayland to place its windows, not
#      to see what other programs copy, and that its clipboard goes through
#      data-control;
#   2. a copy whose program answers each request 2.6 s after it came, one
#      whose program answers after 4 s, and one after 5.1 s (just past the
#      bound at which a request is made again, as the app asks for the last
#      time): quick-short, as a key bound in the desktop runs it, shortens
#      each with one request, and a Wayland program pastes the short link
#      (on a busy machine the last one may come past the read's own bound:
#      then nothing is sent, and the app says so);
#   3. a copy marked secret whose program answers one request at a time,
#      each 4 s after the one before: its text comes only after the first
#      read gave up, its mark later than the app waits, so quick-short sends
#      nothing and says that the program answered, but too slowly.
#   slow_wayland_clipboard.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-WAYLAND-OWNER
#       PATH-TO-ACCESSIBILITY-TREE APP-ID
set -uo pipefail
app=$1
fake=$2
owner_program=$3
tree=$4
id=$5
. "$(dirname "$0")/e2e_lib.sh"

# The bubble is read as a screen reader reads it.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

[[ -n ${WAYLAND_DISPLAY:-} && ${XDG_SESSION_TYPE:-} == wayland && -z ${QT_QPA_PLATFORM:-} ]] ||
    fail "not a Wayland session as a desktop starts its programs"
# The clipboard as Wayland programs see it.
wl_clipboard() { timeout 5 wl-paste --no-newline 2>/dev/null; }
wl_clipboard_is() { [[ $(wl_clipboard) == "$1" ]]; }

start_isgd_stand_in "$fake"
seed_settings
"$tree" dump >/dev/null 2>&1
start_first "$app"
poll 10 only_icon_visible || fail "the launch message did not go away"

# 1. What the app says of its routes.
said() { [[ $(grep -cF "$1" "$log/first.err") -eq 1 ]]; }
poll 10 said "The clipboard goes through the compositor's data-control protocol." ||
    fail "1: the app did not say once that the clipboard goes through data-control"
platform_line=$(grep -F 'runs through Xwayland (Qt platform xcb)' "$log/first.err")
[[ -n $platform_line ]] || fail "1: the app did not say that it runs through Xwayland"
[[ $platform_line != *cop* ]] || fail "1: the app says it runs through Xwayland for what is copied: $platform_line"
echo "1. the routes said: ok"

# 2. Slow owners, by quick-short.
n=0
for delay in 2600 4000 5100; do
    address="https://example.org/answered-after-$delay"
    spawn_logged owner "$owner_program" "$delay" "$address"
    owner=$spawned
    poll 5 grep -q copied "$log/owner.out" || fail "2: $delay ms: the owner did not copy: $(cat "$log/owner.err")"
    # The compositor announces the copy to the app as it took it.
    sleep 0.5
    timeout 20 gapplication action "$id" quick-short || fail "2: $delay ms: gapplication action quick-short failed"
    n=$((n + 1))
    # Past the request's bound the owner answers within a second of the
    # read's own bound, a timing a loaded machine does not keep: there the
    # read may end first, send nothing and say so, which is right too.
    if (( delay > 5000 )); then
        gave_up() { "$tree" dump 2>/dev/null | grep -qE "did not answer|answered, but too slowly"; }
        sent_or_gave_up() { requests_are $n || gave_up; }
        poll 15 sent_or_gave_up ||
            fail "2: $delay ms: nothing was sent nor said; the owner was $(grep -c asked "$log/owner.out") times asked"
        if ! requests_are $n; then
            n=$((n - 1))
            sleep 1
            requests_are $n || fail "2: $delay ms: the read said it gave up, and the service got $(request_count) requests"
            kill "$owner" 2>/dev/null
            wait "$owner" 2>/dev/null
            echo "2. a copy answered after $delay ms, past the read's bound on this machine: nothing sent, said so"
            continue
        fi
    fi
    poll 15 requests_are $n ||
        fail "2: $delay ms: the service got $(request_count) requests; the owner was $(grep -c asked "$log/owner.out") times asked"
    [[ $(requested_address $n) == "$address" ]] || fail "2: $delay ms: the service was sent '$(requested_address $n)'"
    poll 10 wl_clipboard_is "https://is.gd/e2e$n" || fail "2: $delay ms: a Wayland program pastes '$(wl_clipboard)'"
    # Its copy replaced, the owner ends.
    ended() { ! kill -0 "$owner" 2>/dev/null; }
    poll 5 ended || fail "2: $delay ms: the owner's copy was not replaced"
    wait "$owner" 2>/dev/null
    sleep 1
    requests_are $n || fail "2: $delay ms: the service got $(request_count) requests"
    echo "2. a copy answered after $delay ms, by quick-short: shortened once"
done

# 3. Too slow, and told so.
spawn_logged owner "$owner_program" 4000 'https://example.org/too-slow?token=SECRET' secret
owner=$spawned
poll 5 grep -q copied "$log/owner.out" || fail "3: the owner did not copy: $(cat "$log/owner.err")"
sleep 0.5
timeout 20 gapplication action "$id" quick-short || fail "3: gapplication action quick-short failed"
told() { "$tree" dump 2>/dev/null | grep -qF "answered, but too slowly, so nothing was shortened"; }
poll 15 told || fail "3: the app did not say that the owner was too slow: $("$tree" dump 2>/dev/null | grep -F clipboard)"
requests_are $n || fail "3: the service got $(request_count) requests"
kill "$owner" 2>/dev/null
wait "$owner" 2>/dev/null
echo "3. a copy answered too slowly, by quick-short: nothing sent, said so"

kill -TERM "$pid"
expect_clean_exit
