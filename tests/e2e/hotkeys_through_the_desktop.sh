#!/usr/bin/env bash
# The hotkeys of the real app through the desktop's shortcut services on the
# throwaway desktop's session bus (run inside scripts/with-desktop):
#   kglobalaccel: with KDE's kglobalaccel5 running (it needs no compositor to
#     keep shortcuts and report them), the app registers its three hotkeys
#     with their recorded keys, except the one another program holds, which
#     it says is taken; quick-short invoked through the service as KWin does
#     on a key press puts the short link on the clipboard, and the stand-in
#     shortener gets one request;
#   portal: with a stand-in of the desktop portal's global shortcuts, the app
#     binds its hotkeys with the recorded keys as preferred triggers, and the
#     portal's Activated for open-pop-up opens the panel.
# The log says which way the hotkeys go, once.
#   hotkeys_through_the_desktop.sh kglobalaccel|portal PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER
#       PATH-TO-STAND-IN-PORTAL APP-ID
set -uo pipefail
route=$1
app=$2
fake=$3
portal=$4
app_id=$5
. "$(dirname "$0")/e2e_lib.sh"

# $1: a bus name; true once something owns it.
owned() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
kga() { gdbus call --session -d org.kde.kglobalaccel -o /kglobalaccel -m "org.kde.KGlobalAccel.$1" "${@:2}"; }
# The keys kglobalaccel holds for the app's action $1.
keys_of() { kga shortcut "['$app_id', '$1', 'Tessa Line', '']" 2>/dev/null; }
keys_are() { [[ $(keys_of "$1") == "$2" ]]; }
portal_control() {
    gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop/control \
        -m "example.tessaline.StandInPortal.$1" "${@:2}"
}
said_once() { [[ $(grep -cF "$1" "$log/first.err") -eq 1 ]]; }

ctrl_alt=$(( 0x04000000 | 0x08000000 ))
start_isgd_stand_in "$fake"

case $route in
kglobalaccel)
    QT_QPA_PLATFORM=offscreen kglobalaccel5 >"$log/kglobalaccel.out" 2>&1 &
    poll 10 owned org.kde.kglobalaccel || fail "kglobalaccel5 did not start"
    # Another program holds Ctrl+Alt+T.
    other="['other.program', 'grab', 'Other Program', 'Grab']"
    kga doRegister "$other" >/dev/null
    kga setShortcut "$other" "[$(( ctrl_alt | 0x54 ))]" 6 >/dev/null

    seed_settings '"hotkeys.quick-short": "Ctrl+Alt+K", "hotkeys.open-pop-up": "Ctrl+Alt+P", "hotkeys.toggle-auto-short": "Ctrl+Alt+T"'
    start_first "$app"
    poll 10 keys_are quick-short "([$(( ctrl_alt | 0x4b ))],)" || fail "quick-short holds $(keys_of quick-short)"
    keys_are open-pop-up "([$(( ctrl_alt | 0x50 ))],)" || fail "open-pop-up holds $(keys_of open-pop-up)"
    [[ $(keys_of toggle-auto-short) != *$(( ctrl_alt | 0x54 ))* ]] || fail "toggle-auto-short got the other program's key"
    poll 10 stderr_has "already used by another program" || fail "the app did not say the key is taken"
    said_once "registered with KDE's global shortcuts" || fail "the log does not say the route once"
    echo "registered with the recorded keys, the taken one refused: ok"

    copy 'https://example.org/through-kde'
    component=$(kga getComponent "$app_id" | sed -n "s/^(objectpath '\(.*\)',)$/\1/p")
    [[ -n $component ]] || fail "kglobalaccel has no component for the app"
    gdbus call --session -d org.kde.kglobalaccel -o "$component" \
        -m org.kde.kglobalaccel.Component.invokeShortcut quick-short default >/dev/null
    poll 10 clipboard_is "https://is.gd/e2e1" || fail "the clipboard holds '$(clipboard)', not the short link"
    sleep 1
    requests_are 1 || fail "the service got $(request_count) requests"
    [[ $(requested_address 1) == 'https://example.org/through-kde' ]] || fail "the service was sent '$(requested_address 1)'"
    echo "quick-short through kglobalaccel: ok"
    ;;
portal)
    "$portal" >"$log/portal.out" 2>"$log/portal.err" &
    poll 10 grep -q ready "$log/portal.out" || fail "the stand-in portal did not start: $(cat "$log/portal.err")"
    seed_settings '"hotkeys.open-pop-up": "Ctrl+Alt+P"'
    start_first "$app"
    bound() { [[ $(portal_control Bound 2>/dev/null) == *"'open-pop-up': 'CTRL+ALT+p'"* ]]; }
    poll 10 bound || fail "the portal bound $(portal_control Bound)"
    said_once "grants global hotkeys itself" || fail "the log does not say the route once"
    echo "bound with the recorded key as the preferred trigger: ok"

    portal_control Activate open-pop-up >/dev/null || fail "the portal has no session with open-pop-up"
    poll 10 find_panel || fail "Activated did not open the panel ($(panel_state))"
    echo "open-pop-up through the portal: ok"
    ;;
*) fail "no such route: $route" ;;
esac
