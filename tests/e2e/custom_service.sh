#!/usr/bin/env bash
# A user-defined shortening service set up through the settings window of
# the real app in a throwaway desktop (run inside scripts/with-desktop). The
# service is a local stand-in that records the requests it gets:
#   1. on the integrations tab, Add integration → Custom service, the form
#      filled (GET endpoint, address parameter, an API-key header) and
#      added: the stand-in got the trial request and the service is listed;
#   2. its domain chosen in the pop-up panel becomes the default, and the
#      quick-short hotkey shortens the copied address through it;
#   3. the API key went with both requests (the service reads it back from
#      the keychain), and shows up in neither the shared or standard
#      settings, the app's log nor any window title;
#   4. a second service on the same host, with another key, is refused as
#      connected already, and the first one still shortens with its own
#      key (the refused one's values never reach the keychain).
#   custom_service.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"

use_accessibility "$3"
start_stand_in "$fake"
seed_settings '"hotkeys.quick-short": "Ctrl+Alt+Y"'
secret=e2e-SECRET-KEY-4711

default_is_custom() { grep -A1 '"selected-domain.id"' "$shared_file" | grep -q 'custom-service-127.0.0.1'; }
# The settings' integrations tab, from the panel ($1 names the step).
open_integrations() {
    open_settings_from_panel "$1"
    click_named Integrations "$role_tab"
}
# Add integration → Custom service, filled with a GET endpoint on the
# stand-in, the address parameter and an X-Api-Key header of value $1, then
# added.
add_custom_service() {
    click_named "Add integration" "$role_push_button"
    click_named "Custom service"
    click_named "HTTP method GET"
    click_named "API endpoint"
    xdotool type --delay 5 "http://127.0.0.1:$port/create.php?format=json"
    xdotool key Tab
    xdotool type --delay 5 "url"
    click_named "Headers Key 1"
    xdotool type --delay 5 "X-Api-Key"
    click_named "Headers Value 1"
    xdotool type --delay 5 "$1"
    click_named Add "$role_push_button"
}

start_first "$app"
wait_for_launch_message

# 1. The settings from the panel, then the integrations tab.
open_integrations 1
add_custom_service "$secret"
poll 10 requests_are 1 || fail "1: the stand-in got $(request_count) requests, not the trial one"
[[ $(requested_address 1) == https://tessaline.example/ ]] || fail "1: the trial request was $(sed -n 1p "$requests")"
poll 5 grep -q '"custom-service-127.0.0.1"' "$shared_file" || fail "1: the service was not stored"
echo "1. custom service added through the settings: ok"

# 2. Its domain as the default, then the hotkey.
xdotool key Escape
poll 5 no_settings || fail "2: Escape did not close the settings"
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "2: the panel did not open: $(panel_state)"
click_named Domain
click_named 127.0.0.1
poll 5 default_is_custom || fail "2: the domain was not made the default: $(grep -A1 selected-domain "$shared_file")"
xdotool key Escape
poll 5 no_panel || fail "2: Escape did not close the panel"
copy 'https://example.org/through-the-custom-service?a=1&b=2'
xdotool key ctrl+alt+y
poll 10 clipboard_is "https://is.gd/e2e2" || fail "2: the clipboard holds '$(clipboard)', not the short link"
requests_are 2 || fail "2: the stand-in got $(request_count) requests"
[[ $(requested_address 2) == 'https://example.org/through-the-custom-service?a=1&b=2' ]] ||
    fail "2: the stand-in was asked for '$(requested_address 2)'"
echo "2. quick short through the custom service: ok"

# 3. The key went with the requests, from the keychain, and stays out of
#    what others see.
[[ $(sed -n 1p "$requests.api-keys") == "$secret" ]] || fail "3: the trial request lacked the API key"
[[ $(sed -n 2p "$requests.api-keys") == "$secret" ]] || fail "3: the shortening request lacked the API key"
grep -qF '"X-Api-Key"' "$shared_file" || fail "3: the shared settings lost the header's name"
! grep -qF "$secret" "$shared_file" || fail "3: the shared settings hold the API key"
! grep -qF "$secret" "$standard_file" || fail "3: the standard settings hold the API key"
! grep -qF "$secret" "$log/first.err" || fail "3: the app's log holds the API key"
for w in $(xdotool search --pid "$pid" --name '' 2>/dev/null); do
    [[ $(xdotool getwindowname "$w" 2>/dev/null) != *"$secret"* ]] || fail "3: window $w is titled with the API key"
done
echo "3. API key sent from the keychain, kept out of settings, log and titles: ok"

# 4. A second service on the same host is refused as connected already, and
#    the first one still shortens with its own key.
other=e2e-OTHER-KEY-0815
open_integrations 4
add_custom_service "$other"
poll 10 requests_are 3 || fail "4: the stand-in got $(request_count) requests, not the second trial"
sleep 1
xdotool key Escape                  # the refusal's alert
click_named Cancel "$role_push_button"
xdotool key Escape
poll 5 no_settings || fail "4: Escape did not close the settings"
[[ $(grep -o 'integrationID' "$shared_file" | wc -l) -eq 1 ]] || fail "4: the refused service was stored"
copy 'https://example.org/after-the-refused-duplicate'
xdotool key ctrl+alt+y
poll 10 requests_are 4 || fail "4: the stand-in got $(request_count) requests"
[[ $(sed -n 4p "$requests.api-keys") == "$secret" ]] ||
    fail "4: the first service sent '$(sed -n 4p "$requests.api-keys")', not its own key"
echo "4. a refused second service on the host leaves the first one's key: ok"

kill -TERM "$pid"
expect_clean_exit
