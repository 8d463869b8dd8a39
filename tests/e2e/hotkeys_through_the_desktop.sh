#!/usr/bin/env bash
# The hotkeys of the real app through the desktop's shortcut services on the
# throwaway desktop's session bus (run inside scripts/with-desktop):
#   kglobalaccel: with KDE's kglobalaccel5 running (it needs no compositor to
#     keep shortcuts and report them), the app registers its three hotkeys
#     with their recorded keys, except the one another program holds, which
#     it says is taken; quick-short invoked through the service as KWin does
#     on a key press puts the short link on the clipboard, and the stand-in
#     shortener gets one request;
#     a key changed in System Settings (a foreign shortcut, as it sets one)
#     becomes the stored one;
#   portal: with a stand-in of the desktop portal's global shortcuts, the app
#     binds its hotkeys with the recorded keys as preferred triggers, and the
#     portal's Activated for open-pop-up opens the panel; the log says the
#     key it granted;
#   portal-granting-none: a portal that binds the hotkeys and grants none
#     of them a key: the log says so, and not that a key was granted;
# The log says which way the hotkeys go, once, and nothing before the
# service has answered (in a Wayland session no route serves until then).
#   late-portal (X11): a portal still starting, which answers only 6 s after
#     it started, holds nothing up: the tray icon comes at once, the app's
#     own grab opens the panel before the portal answers, and once it has
#     answered the hotkeys go to it;
#   portal-at-login (Wayland): a portal still starting, which answers only
#     9 s after it started, takes the hotkeys then; until then no bubble
#     says that the desktop binds the keys itself, nor after;
#   silent-kglobalaccel: a program that holds KDE's service name and never
#     answers holds nothing up: the tray icon comes at once, and
#     ActivateAction and a tray click open the panel at once; the hotkeys
#     stay with the app's own grab, and the log says so once.
#   hotkeys_through_the_desktop.sh kglobalaccel|portal|portal-granting-none|late-portal|portal-at-login|silent-kglobalaccel
#       PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-STAND-IN-PORTAL APP-ID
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
says_no_route_first() { stderr_has "in its own keyboard settings"; }
now_ms() { date +%s%3N; }
# What a start or a first panel that waits for nothing takes, on a loaded
# machine too; a hung service held the start 5 s for each call.
at_once_ms=5000
# Starts the app and sets $icon_ms to the time its tray icon took.
start_timed() {
    local t0
    t0=$(now_ms)
    start_first "$1"
    icon_ms=$(( $(now_ms) - t0 ))
}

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
    poll 10 said_once "registered with KDE's global shortcuts" || fail "the log does not say the route once"
    says_no_route_first && fail "the log said the desktop gives no route before KDE's service answered"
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

    # System Settings › Shortcuts gives quick-short Ctrl+Alt+L.
    gdbus call --session -d org.kde.kglobalaccel -o /kglobalaccel \
        -m org.kde.KGlobalAccel.setForeignShortcutKeys "['$app_id', 'quick-short', 'Tessa Line', '']" \
        "[([$(( ctrl_alt | 0x4c )), 0, 0, 0],)]" >/dev/null || fail "System Settings could not set the key"
    poll 10 grep -q '"hotkeys.quick-short": "Ctrl+Alt+L"' "$standard_file" ||
        fail "the stored key did not follow: $(grep -o '"hotkeys.quick-short": "[^"]*"' "$standard_file")"
    echo "a key changed in System Settings is stored: ok"
    ;;
portal)
    "$portal" >"$log/portal.out" 2>"$log/portal.err" &
    poll 10 grep -q ready "$log/portal.out" || fail "the stand-in portal did not start: $(cat "$log/portal.err")"
    seed_settings '"hotkeys.open-pop-up": "Ctrl+Alt+P"'
    start_first "$app"
    bound() { [[ $(portal_control Bound 2>/dev/null) == *"'open-pop-up': 'CTRL+ALT+p'"* ]]; }
    poll 10 bound || fail "the portal bound $(portal_control Bound)"
    poll 10 said_once "grants global hotkeys itself" || fail "the log does not say the route once"
    says_no_route_first && fail "the log said the desktop gives no route before the portal answered"
    echo "bound with the recorded key as the preferred trigger: ok"
    poll 5 said_once "The desktop granted these keys: Open the pop-up: " ||
        fail "the log does not say the key granted once: $(grep -F granted "$log/first.err")"
    echo "the log says the key the portal granted: ok"

    portal_control Activate open-pop-up >/dev/null || fail "the portal has no session with open-pop-up"
    poll 10 find_panel || fail "Activated did not open the panel ($(panel_state))"
    echo "open-pop-up through the portal: ok"
    ;;
portal-granting-none)
    "$portal" --refuse CTRL+ALT+p >"$log/portal.out" 2>"$log/portal.err" &
    poll 10 grep -q ready "$log/portal.out" || fail "the stand-in portal did not start: $(cat "$log/portal.err")"
    seed_settings '"hotkeys.open-pop-up": "Ctrl+Alt+P"'
    start_first "$app"
    poll 10 stderr_has "granted none of them a key" ||
        fail "the log does not say that no key was granted (the portal was called: $(portal_control Calls))"
    sleep 1
    said_once "granted none of them a key" || fail "the log says it $(grep -cF "granted none of them a key" "$log/first.err") times"
    stderr_has "Each hotkey shows the key the desktop granted" && fail "the log says a key was granted"
    stderr_has "granted these keys" && fail "the log lists keys granted"
    echo "the log says the portal granted no key, and only that: ok"
    ;;
late-portal)
    "$portal" --answer-after 6000 >"$log/portal.out" 2>"$log/portal.err" &
    poll 10 grep -q ready "$log/portal.out" || fail "the stand-in portal did not start: $(cat "$log/portal.err")"
    portal_started=$(now_ms)
    seed_settings '"hotkeys.open-pop-up": "Ctrl+Alt+P"'
    start_timed "$app"
    (( icon_ms < at_once_ms )) || fail "the tray icon took $icon_ms ms"
    echo "tray icon after $icon_ms ms"
    xdotool key ctrl+alt+p
    pressed=$(( $(now_ms) - portal_started ))
    poll 5 find_panel || fail "the app's own grab did not open the panel ($(panel_state))"
    (( pressed < 6000 )) || fail "pressed only $pressed ms after the portal started, when it had answered"
    echo "the app's own grab opens the panel before the portal answers: ok"
    xdotool key Escape
    poll 5 no_panel || fail "the panel did not close"
    bound() { [[ $(portal_control Bound 2>/dev/null) == *"'open-pop-up': 'CTRL+ALT+p'"* ]]; }
    poll 20 bound || fail "the portal bound $(portal_control Bound)"
    poll 5 stderr_has "grants global hotkeys itself" || fail "the log does not say the hotkeys went to the portal"
    echo "the hotkeys go to the portal once it answers: ok"
    ;;
portal-at-login)
    "$portal" --answer-after 9000 >"$log/portal.out" 2>"$log/portal.err" &
    poll 10 grep -q ready "$log/portal.out" || fail "the stand-in portal did not start: $(cat "$log/portal.err")"
    seed_settings '"hotkeys.open-pop-up": "Ctrl+Alt+P"'
    start_first "$app"
    wait_for_launch_message
    # Nothing of the app but its icon shows until the portal has answered,
    # and for a while after, when a bubble would have come.
    bound() { [[ $(portal_control Bound 2>/dev/null) == *"'open-pop-up': 'CTRL+ALT+p'"* ]]; }
    bubble_or_bound() { not_only_icon_visible || bound; }
    poll 20 bubble_or_bound
    only_icon_visible || fail "a bubble showed before the portal answered"
    bound || fail "the portal bound $(portal_control Bound)"
    poll 3 not_only_icon_visible && fail "a bubble showed once the portal had taken the hotkeys"
    said_once "grants global hotkeys itself" || fail "the log does not say the route once"
    says_no_route_first && fail "the log said the desktop gives no route before the portal answered"
    echo "the portal at login takes the hotkeys, and no bubble says otherwise: ok"
    ;;
silent-kglobalaccel)
    "$portal" --silent org.kde.kglobalaccel >"$log/claimant.out" 2>"$log/claimant.err" &
    poll 10 owned org.kde.kglobalaccel || fail "the silent claimant did not start: $(cat "$log/claimant.err")"
    seed_settings '"hotkeys.quick-short": "Ctrl+Alt+K", "hotkeys.open-pop-up": "Ctrl+Alt+P", "hotkeys.toggle-auto-short": "Ctrl+Alt+T"'
    start_timed "$app"
    (( icon_ms < at_once_ms )) || fail "the tray icon took $icon_ms ms"
    echo "tray icon after $icon_ms ms"
    object=/${app_id//./\/}
    t0=$(now_ms)
    timeout 10 gdbus call --session -d "$app_id" -o "$object" -m org.freedesktop.Application.ActivateAction \
        "'open-pop-up'" "[]" "{}" >/dev/null || fail "ActivateAction was not answered"
    poll 5 find_panel || fail "ActivateAction did not open the panel ($(panel_state))"
    opened=$(( $(now_ms) - t0 ))
    (( opened < at_once_ms )) || fail "ActivateAction took $opened ms to open the panel"
    echo "ActivateAction opens the panel after $opened ms: ok"
    xdotool key Escape
    poll 5 no_panel || fail "the panel did not close"
    t0=$(now_ms)
    xdotool mousemove --window "$icon" 11 11 click 1
    poll 5 find_panel || fail "a click on the tray icon did not open the panel ($(panel_state))"
    opened=$(( $(now_ms) - t0 ))
    (( opened < at_once_ms )) || fail "the tray click took $opened ms to open the panel"
    echo "a tray click opens the panel after $opened ms: ok"
    # Once the claimant has left the question unanswered, the hotkeys stay
    # with the app's own grab, which the log has said already.
    poll 10 stderr_has "did not answer" || fail "the log does not say that KDE's service did not answer"
    said_once "taken from the X11 session" || fail "the log says the route $(grep -cF "taken from the X11 session" "$log/first.err") times"
    echo "the route that stays is said once: ok"
    ;;
*) fail "no such route: $route" ;;
esac
