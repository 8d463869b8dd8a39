#!/usr/bin/env bash
# Shortening from the clipboard with the real app in a throwaway desktop
# (run inside scripts/with-desktop). The default domain is on the is.gd
# preset service, whose address points at a local stand-in:
#   1. the quick-short hotkey shortens the copied address: the clipboard
#      holds the short link, the service got one request with the address;
#   2. with automatic shortening on, a newly copied address is shortened
#      once and its short link is not shortened again;
#   3. an address a password manager copied, marked secret, is neither
#      sent nor stored;
#   4. a text that is no address leaves the clipboard as it is;
#   5. an address of the app's scheme from a further start is routed by the
#      running app, and that start exits 0;
#   6. a failing service leaves the clipboard as it is.
#   clipboard_shortening.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-OTHER-PROGRAM
set -uo pipefail
app=$1
fake=$2
other=$3
. "$(dirname "$0")/e2e_lib.sh"

start_isgd_stand_in "$fake"
seed_settings '"hotkeys.quick-short": "Ctrl+Alt+K", "hotkeys.toggle-auto-short": "Ctrl+Alt+J"'


# Makes the stand-in answer with status $1 from now on.
set_status() {
    exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
    printf 'POST /control/status HTTP/1.0\r\nContent-Length: %d\r\n\r\n%s' "${#1}" "$1" >&3
    grep -q '^ok' <&3
    local rc=$?
    exec 3>&-
    return $rc
}

start_first "$app"
poll 10 only_icon_visible || fail "the launch message did not go away"

# 1. Quick short by hotkey.
address='https://example.org/päth/ü?q=1&r=x%20y#frag'
copy "$address"
# xclip takes the selection in a child of its own: the key waits for it.
poll 5 clipboard_is "$address" || fail "1: xclip did not copy"
xdotool key ctrl+alt+k
poll 10 clipboard_is "https://is.gd/e2e1" || fail "1: the clipboard holds '$(clipboard)', not the short link"
requests_are 1 || fail "1: the service got $(request_count) requests"
sent=$(requested_address 1)
[[ $sent == 'https://example.org/p%C3%A4th/%C3%BC?q=1&r=x%20y#frag' ]] || fail "1: the service was sent '$sent'"
echo "1. quick short: ok"

# 2. Automatic shortening: once, and not its own result again.
xdotool key ctrl+alt+j
poll 5 grep -q '"autoShortIsActive": true' "$standard_file" || fail "2: automatic shortening did not turn on"
copy 'https://example.org/second'
poll 10 clipboard_is "https://is.gd/e2e2" || fail "2: the clipboard holds '$(clipboard)', not the short link"
sleep 3.5
requests_are 2 || fail "2: $(request_count) requests: the short link was shortened again"
[[ $(requested_address 2) == 'https://example.org/second' ]] || fail "2: the service was sent '$(requested_address 2)'"
echo "2. automatic shortening: ok"

# 3. A password manager's copy, with automatic shortening still on.
secret='https://news.example.com/account/reset?token=SECRET123'
"$other" copy-secret "$secret" >"$log/copier.out" 2>"$log/copier.err" &
copier=$!
poll 5 grep -q copied "$log/copier.out" || fail "3: the password manager's stand-in did not copy: $(cat "$log/copier.err")"
sleep 2.5
requests_are 2 || fail "3: the secret copy was sent: $(tail -1 "$requests")"
clipboard_is "$secret" || fail "3: the clipboard became '$(clipboard)'"
stored=$(grep -rlF SECRET123 "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" 2>/dev/null)
[[ -z $stored ]] || fail "3: the secret copy was stored in $stored"
! stderr_has SECRET123 || fail "3: the secret copy was logged"
kill "$copier" 2>/dev/null
wait "$copier" 2>/dev/null
echo "3. password manager's copy left alone: ok"

# 4. A text that is no address: neither the watcher nor the hotkey change it.
copy 'no address at all'
sleep 2.5
xdotool key ctrl+alt+k
sleep 1.5
clipboard_is 'no address at all' || fail "4: the clipboard became '$(clipboard)'"
requests_are 2 || fail "4: the service got a request"
xdotool key ctrl+alt+j
poll 5 grep -q '"autoShortIsActive": false' "$standard_file" || fail "4: automatic shortening did not turn off"
echo "4. invalid text: ok"

# 5. An address of the app's scheme from a further start.
timeout 10 "$app" "tessa-line://auth/callback?state=forged-e2e" || fail "5: the further start exited with $?"
poll 5 stderr_has "No route for tessa-line://auth/callback" || fail "5: the running app did not route the address"
! stderr_has "forged-e2e" || fail "5: the running app logged the address's query"
echo "5. routed address: ok"

# 6. The service fails.
set_status 500 || fail "6: cannot script the service"
copy 'https://example.org/third'
poll 5 clipboard_is 'https://example.org/third' || fail "6: xclip did not copy"
xdotool key ctrl+alt+k
poll 10 requests_are 3 || fail "6: the service got no request"
sleep 1
clipboard_is 'https://example.org/third' || fail "6: the clipboard became '$(clipboard)'"
echo "6. failing service: ok"

kill -TERM "$pid"
expect_clean_exit
