#!/usr/bin/env bash
# What the app reads of another program's copy, and when, with the real app
# in a throwaway desktop (run inside scripts/with-desktop, X11 or --kde),
# automatic shortening off. On X11 the copies come from an owner that
# answers each request 600 ms after it came; in KDE from wl-copy, a Wayland
# program (KWin does not hand an X11 program's copy to data-control while
# no X11 window has the focus), and only steps 2 to 4 run:
#   1. a copy is not read while nothing needs it;
#   2. the panel opened after it shows the address once the owner answered:
#      what is typed then replaces it, and only the typed address reaches
#      the service;
#   3. opened again after another copy (by the hotkey's action), Return
#      creates from that copy;
#   4. Ctrl+V in the panel's field brings the copy in where the caret was,
#      once the owner answered, before what was typed while it waited;
#   5. a copy marked secret is not sent by the quick-short hotkey, and the
#      panel does not offer it;
#   6. Ctrl+V of an owner that never answers leaves the field as it was,
#      says so, and the panel takes keys meanwhile.
#   clipboard_reads.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-OTHER-PROGRAM PATH-TO-ACCESSIBILITY-TREE APP-ID
set -uo pipefail
app=$1
fake=$2
other=$3
tree=$4
id=$5
. "$(dirname "$0")/e2e_lib.sh"

# The panel's field is read as a screen reader reads it. Each look walks
# the app's whole accessibility tree on its thread: looked at every 50 ms on
# a loaded machine, the field stayed empty at times while the owner answered.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
poll_pause=0.25
start_isgd_stand_in "$fake"
seed_settings
"$tree" dump >/dev/null 2>&1
start_first "$app"
wait_for_launch_message

kde=0
[[ -n ${WAYLAND_DISPLAY:-} ]] && kde=1
owner=
# Copies $1 through an owner answering after 600 ms ($2: "secret" marks it);
# in KDE through wl-copy.
slow_copy() {
    if (( kde )); then
        printf '%s' "$1" | wl-copy --type text/plain
        wl_has() { [[ $(timeout 5 wl-paste --no-newline 2>/dev/null) == "$1" ]]; }
        poll 5 wl_has "$1" || fail "wl-copy did not copy $1"
        return
    fi
    spawn_logged slow "$other" slow-owner 600 "$1" ${2:-}
    owner=$spawned
    poll 5 grep -q copied "$log/slow.out" || fail "the slow owner did not copy: $(cat "$log/slow.err")"
}
end_owner() {
    [[ -n $owner ]] || return 0
    kill "$owner" 2>/dev/null
    wait "$owner" 2>/dev/null
    owner=
}
# How often the owner was asked for its text (not known of wl-copy).
text_asked() { grep -c 'asked text' "$log/slow.out"; }
asked_text() { (( $(text_asked) > 0 )); }
# The destination field's text, as the accessibility tree gives it.
destination() {
    "$tree" dump 2>/dev/null | awk -F'\t' '$2 == "Destination address" { print $4; exit }'
}
destination_is() { [[ $(destination) == "$1" ]]; }
# Opens the panel by a click on the tray icon, or ($2: "action") by the
# open-pop-up hotkey's action, as the desktop sends it.
open_panel() {
    if [[ ${2:-} == action ]]; then
        timeout 20 gapplication action "$id" open-pop-up || fail "$1: gapplication action open-pop-up failed"
    else
        xdotool mousemove --window "$icon" 11 11 click 1
    fi
    poll 5 panel_has_focus || fail "$1: the panel did not open: $(panel_state)"
}
close_panel() {
    xdotool key Escape
    poll 5 no_panel || fail "$1: Escape did not close the panel"
}
create() {
    local n=$1
    for _ in 1 2 3 4 5; do
        xdotool key Return
        poll 2 requests_are "$n" && return
    done
    fail "no link was made; requests: $(cat "$requests")"
}

# 1. Nothing needs the copy.
slow_copy 'https://example.org/offered-1'
if (( ! kde )); then
    ! poll 3 asked_text || fail "1: the copy was read with nothing asking for it: $(tr '\n' ' ' <"$log/slow.out")"
    echo "1. a copy nothing needs: not read"
fi

# 2. Typed once the address came.
open_panel 2
poll 10 destination_is 'https://example.org/offered-1' || fail "2: the field holds '$(destination)'"
xdotool type --delay 20 'https://example.org/typed-1'
create 1
[[ $(requested_address 1) == 'https://example.org/typed-1' ]] || fail "2: the service was sent '$(requested_address 1)'"
(( kde )) || (( $(text_asked) == 1 )) || fail "2: the owner was asked for its text $(text_asked) times"
close_panel 2
end_owner
echo "2. typed over the address the panel offered: only the typed one sent"

# 3. Return on the offered address.
slow_copy 'https://example.org/offered-2'
open_panel 3 action
poll 10 destination_is 'https://example.org/offered-2' || fail "3: the field holds '$(destination)'"
create 2
[[ $(requested_address 2) == 'https://example.org/offered-2' ]] || fail "3: the service was sent '$(requested_address 2)'"
close_panel 3
end_owner
echo "3. Return on the offered address: sent"

# 4. Ctrl+V: the text comes where the caret was, once the owner answered,
# before what was typed while it waited.
slow_copy 'https://example.org/pasted-3'
open_panel 4
poll 10 destination_is 'https://example.org/pasted-3' || fail "4: the field holds '$(destination)'"
xdotool type --delay 20 'see '
(( kde )) || asked=$(text_asked)
xdotool key ctrl+v
xdotool type --delay 20 ' now'
poll 10 destination_is 'see https://example.org/pasted-3 now' ||
    fail "4: after 'see ', Ctrl+V and ' now' the field holds '$(destination)'"
(( kde )) || (( $(text_asked) == asked + 1 )) || fail "4: the paste asked the owner for its text $(( $(text_asked) - asked )) times"
close_panel 4
end_owner
echo "4. Ctrl+V of a slow owner's copy: pasted at the caret, before what was typed meanwhile"

if (( kde )); then
    kill -TERM "$pid"
    expect_clean_exit
    exit 0
fi

# 5. A copy marked secret.
secret='https://news.example.com/account/reset?token=SECRET-5'
slow_copy "$secret" secret
timeout 20 gapplication action "$id" quick-short || fail "5: gapplication action quick-short failed"
poll 10 asked_text || fail "5: the hotkey did not read the copy"
! poll 3 requests_are 3 || fail "5: the secret copy was sent: $(tail -1 "$requests")"
open_panel 5
poll 10 asked_text || fail "5: the panel did not read the copy"
! poll 3 destination_is "$secret" || fail "5: the panel offers the secret copy"
[[ -z $(destination) ]] || fail "5: the field holds '$(destination)'"
close_panel 5
clipboard_is "$secret" || fail "5: the clipboard became '$(clipboard)'"
end_owner
echo "5. a secret copy: not sent by the hotkey, not offered by the panel"

# 6. Ctrl+V of an owner that never answers: the field stays as it was and
# says so, and the panel goes on taking keys meanwhile.
"$other" stuck-owner >"$log/stuck.out" 2>"$log/stuck.err" &
owner=$!
poll 5 grep -q owning "$log/stuck.out" || fail "6: the stuck owner did not take the clipboard"
open_panel 6
xdotool type --delay 20 'kept'
xdotool key ctrl+v
xdotool type --delay 20 -- '-typed'
poll 5 destination_is 'kept-typed' || fail "6: while the paste waited the field took '$(destination)'"
told() { "$tree" dump 2>/dev/null | grep -qF "nothing was pasted"; }
poll 15 told || fail "6: nothing said that the paste got no answer"
destination_is 'kept-typed' || fail "6: the field became '$(destination)'"
close_panel 6
end_owner
echo "6. Ctrl+V of an owner that never answers: field kept, said so"

kill -TERM "$pid"
expect_clean_exit
