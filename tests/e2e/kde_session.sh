#!/usr/bin/env bash
# The real app in a headless KDE Wayland session (run inside
# scripts/with-desktop --kde: KWin with Xwayland, KDE's global-shortcut
# service hosted by KWin), started as Plasma starts it. The other programs
# are Wayland clients (wl-copy, wl-paste), whose copies KWin does not hand
# to Xwayland while no X11 window has the focus:
#   1. the app says once that its clipboard goes through data-control;
#   2. a Wayland program's copy and quick-short invoked through KDE's
#      shortcut service as KWin does on the key make one request, and a
#      Wayland program then pastes the short link;
#   3. automatic shortening, turned on over the bus, shortens a Wayland
#      program's copy with one request, and its short link is pasted;
#   4. a Wayland program's copy pasted with Ctrl+V into the panel's
#      destination field is the address the panel shortens.
#   kde_session.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER APP-ID
set -uo pipefail
app=$1
fake=$2
id=$3
. "$(dirname "$0")/e2e_lib.sh"

[[ -n ${WAYLAND_DISPLAY:-} && ${XDG_CURRENT_DESKTOP:-} == KDE && -z ${QT_QPA_PLATFORM:-} ]] ||
    fail "not a KDE Wayland session as Plasma starts its programs"
owned() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
poll 10 owned org.kde.kglobalaccel || fail "KWin does not host KDE's global-shortcut service"
# The clipboard as Wayland programs see it.
wl_clipboard() { timeout 5 wl-paste --no-newline 2>/dev/null; }
wl_clipboard_is() { [[ $(wl_clipboard) == "$1" ]]; }
wl_copy() { printf '%s' "$1" | wl-copy --type text/plain; poll 5 wl_clipboard_is "$1" || fail "wl-copy did not copy $1"; }

start_isgd_stand_in "$fake"
seed_settings '"hotkeys.quick-short": "Ctrl+Alt+K"'
start_first "$app"
poll 10 only_icon_visible || fail "the launch message did not go away"

# 1. The route.
said() { [[ $(grep -cF "$1" "$log/first.err") -eq 1 ]]; }
poll 10 said "The clipboard goes through the compositor's data-control protocol." ||
    fail "1: the app did not say once that the clipboard goes through data-control"
echo "1. data-control route: ok"

# 2. Quick short through KDE's shortcut service.
kga() { gdbus call --session -d org.kde.kglobalaccel -o /kglobalaccel -m "org.kde.KGlobalAccel.$1" "${@:2}"; }
component_of_app() { component=$(kga getComponent "$id" 2>/dev/null | sed -n "s/^(objectpath '\(.*\)',)$/\1/p"); [[ -n $component ]]; }
poll 10 component_of_app || fail "2: the app registered no shortcuts with KDE's service"
wl_copy 'https://example.org/copied-in-a-wayland-program'
gdbus call --session -d org.kde.kglobalaccel -o "$component" \
    -m org.kde.kglobalaccel.Component.invokeShortcut quick-short default >/dev/null ||
    fail "2: invokeShortcut quick-short failed"
poll 10 wl_clipboard_is "https://is.gd/e2e1" || fail "2: a Wayland program pastes '$(wl_clipboard)', not the short link"
sleep 1
requests_are 1 || fail "2: the service got $(request_count) requests"
[[ $(requested_address 1) == 'https://example.org/copied-in-a-wayland-program' ]] ||
    fail "2: the service was sent '$(requested_address 1)'"
echo "2. quick-short of a Wayland program's copy: ok"

# 3. Automatic shortening of a Wayland program's copy.
timeout 20 gapplication action "$id" toggle-auto-short || fail "3: gapplication action toggle-auto-short failed"
poll 5 grep -q '"autoShortIsActive": true' "$standard_file" || fail "3: automatic shortening did not turn on"
wl_copy 'https://example.org/copied-for-automatic-shortening'
poll 10 wl_clipboard_is "https://is.gd/e2e2" || fail "3: a Wayland program pastes '$(wl_clipboard)', not the short link"
sleep 1
requests_are 2 || fail "3: the service got $(request_count) requests in all"
[[ $(requested_address 2) == 'https://example.org/copied-for-automatic-shortening' ]] ||
    fail "3: the service was sent '$(requested_address 2)'"
echo "3. automatic shortening of a Wayland program's copy: ok"
timeout 20 gapplication action "$id" toggle-auto-short || fail "3: gapplication action toggle-auto-short failed"
poll 5 grep -q '"autoShortIsActive": false' "$standard_file" || fail "3: automatic shortening did not turn off"

# 4. Ctrl+V in the panel's destination field.
wl_copy 'https://example.org/pasted-into-the-panel'
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "4: the panel did not open: $(panel_state)"
xdotool key ctrl+a ctrl+v
sleep 0.3
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool key ctrl+Return
    poll 1 requests_are 3 && break
done
requests_are 3 || fail "4: the panel made no link; requests: $(cat "$requests")"
[[ $(requested_address 3) == 'https://example.org/pasted-into-the-panel' ]] ||
    fail "4: the panel shortened '$(requested_address 3)', not the pasted address"
poll 10 wl_clipboard_is "https://is.gd/e2e3" || fail "4: a Wayland program pastes '$(wl_clipboard)', not the short link"
echo "4. paste into the panel: ok"

kill -TERM "$pid"
expect_clean_exit
