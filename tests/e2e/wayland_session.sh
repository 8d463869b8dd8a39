#!/usr/bin/env bash
# The real app in a headless Wayland session with Xwayland (run inside
# scripts/with-desktop --wayland), started as the desktop starts it, with
# neither KDE's global-shortcut service nor a desktop portal on the bus, so
# that the desktop binds the keys in its own settings:
#   1. the app says once that it runs through Xwayland, and does, and that
#      the clipboard goes through Xwayland, which mutter hands every copy;
#   2. a copied address and `gapplication action ID quick-short` (what such
#      a key runs) make one request, and the short link is on the clipboard;
#   3. toggle-auto-short over the bus turns automatic shortening on, and a
#      copy made by another program through Xwayland is shortened;
#   4. open-pop-up opens the panel right under the tray icon, inside the
#      screen.
#   wayland_session.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER APP-ID
set -uo pipefail
app=$1
fake=$2
id=$3
. "$(dirname "$0")/e2e_lib.sh"

[[ -n ${WAYLAND_DISPLAY:-} && ${XDG_SESSION_TYPE:-} == wayland && -z ${QT_QPA_PLATFORM:-} ]] ||
    fail "not a Wayland session as a desktop starts its programs"
start_isgd_stand_in "$fake"
seed_settings
start_first "$app"
poll 10 only_icon_visible || fail "the launch message did not go away"

# 1. The platform.
said=$(grep -c 'runs through Xwayland (Qt platform xcb)' "$log/first.err")
(( said == 1 )) || fail "1: the app said $said times that it runs through Xwayland"
tr '\0' '\n' <"/proc/$pid/environ" | grep -q '^WAYLAND_DISPLAY=' || fail "1: the app was not started in the session"
poll 10 stderr_has "the clipboard goes through Xwayland, which the compositor hands every copy." ||
    fail "1: the app did not say how the clipboard goes: $(grep -i clipboard "$log/first.err")"
echo "1. Qt platform: ok"

# 2. Quick short from the desktop's own key binding.
copy 'https://example.org/bound-in-the-desktop'
timeout 20 gapplication action "$id" quick-short || fail "2: gapplication action quick-short failed"
poll 10 clipboard_is "https://is.gd/e2e1" || fail "2: the clipboard holds '$(clipboard)', not the short link"
requests_are 1 || fail "2: the service got $(request_count) requests"
[[ $(requested_address 1) == 'https://example.org/bound-in-the-desktop' ]] || fail "2: the service was sent '$(requested_address 1)'"
echo "2. quick-short action: ok"

# 3. Automatic shortening, turned on over the bus, sees another program's copy.
timeout 20 gdbus call --session --dest "$id" --object-path "/${id//./\/}" \
    --method org.freedesktop.Application.ActivateAction toggle-auto-short "[]" "{}" >/dev/null ||
    fail "3: ActivateAction toggle-auto-short failed"
poll 5 grep -q '"autoShortIsActive": true' "$standard_file" || fail "3: automatic shortening did not turn on"
copy 'https://example.org/copied-elsewhere'
poll 10 clipboard_is "https://is.gd/e2e2" || fail "3: the clipboard holds '$(clipboard)', not the short link"
[[ $(requested_address 2) == 'https://example.org/copied-elsewhere' ]] || fail "3: the service was sent '$(requested_address 2)'"
echo "3. automatic shortening: ok"

# 4. The panel at the icon.
timeout 20 gapplication action "$id" open-pop-up || fail "4: gapplication action open-pop-up failed"
poll 5 find_panel || fail "4: the panel did not open ($(panel_state))"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$icon")"
icon_bottom=$(( Y + HEIGHT )) icon_x=$X
eval "$(xdotool getwindowgeometry --shell "$panel")"
eval "$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); printf "screen_width=%s\nscreen_height=%s\n", d[1], d[2] }')"
(( Y == icon_bottom )) || fail "4: the panel's top is at $Y, the icon's bottom at $icon_bottom"
(( X >= 0 && X <= icon_x && X + WIDTH <= screen_width && Y + HEIGHT <= screen_height )) ||
    fail "4: the panel at $X,$Y (${WIDTH}x$HEIGHT) is not under the icon at $icon_x inside the screen"
echo "4. panel at the icon: ok"

kill -TERM "$pid"
expect_clean_exit
