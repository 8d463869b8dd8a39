#!/usr/bin/env bash
# A new user's first start of the real app in a throwaway desktop (run
# inside scripts/with-desktop). The default domain is on the is.gd preset
# service, whose address points at a local stand-in; nothing says the
# introduction was seen:
#   1. the start opens the onboarding window (and no launch message);
#   1b. with the sign-in sheet open over the landing page, its "Get started"
#      neither shows nor takes a Press (the page stays), and the keys stay
#      in the sheet; the sheet's Cancel closes it;
#   2. by keyboard: Return on the landing page leads to the get-started page,
#      whose first row (hotkeys, as an integration is configured) opens the
#      settings on the hotkeys tab, where Ctrl+Alt+Y is recorded for
#      shortening the clipboard;
#   3. back in the onboarding, Tab to its continue button and Return show the
#      finish page, which ends the onboarding: the window goes and finishing
#      is remembered;
#   4. the recorded hotkey shortens the copied address;
#   5. the next start shows no onboarding.
#   onboarding.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$3"

start_isgd_stand_in "$fake"
[[ ! -e $standard_file ]] || fail "the home is not fresh"

onboarding=
find_onboarding() {
    onboarding=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Short links, made simple$' 2>/dev/null | head -1)
    [[ -n $onboarding ]]
}
no_onboarding() { ! find_onboarding; }
onboarding_has_focus() { find_onboarding && [[ $(focused) == "$onboarding" ]]; }
completed() { grep -q '"onboarding_5.0_default_complete": true' "$standard_file" 2>/dev/null; }

# 1. The first start.
start_first "$app"
poll 10 onboarding_has_focus || fail "1: no onboarding window with the focus: $(focused)"
[[ $(xdotool getwindowgeometry "$onboarding") == *"Geometry: 1030x745"* ]] ||
    fail "1: the window is $(xdotool getwindowgeometry "$onboarding")"
echo "1. the onboarding window opens: ok"

# 1b. Under the sign-in sheet.
"$a11y_tree" press "I already have an account" "$role_push_button" || fail "1b: no sign-in button to press"
poll 5 named_on_screen "Sign in" "$role_dialog" || fail "1b: no sign-in sheet; the tree names: $("$a11y_tree" dump 2>&1 | cut -f2 | sort -u | paste -sd '|')"
! named_on_screen "Get started" "$role_push_button" || fail "1b: Get started under the sheet is told as showing"
"$a11y_tree" --any find "Get started" "$role_push_button" >/dev/null || fail "1b: Get started is gone from the tree"
! "$a11y_tree" --any press "Get started" "$role_push_button" || fail "1b: Get started under the sheet takes a Press"
sleep 0.5
focused_in_sheet=$("$a11y_tree" focused 2>&1)
[[ -n $focused_in_sheet && $focused_in_sheet != *$'\t'hidden* ]] || fail "1b: the keys are on: $focused_in_sheet"
"$a11y_tree" press Cancel "$role_push_button" || fail "1b: the sheet's Cancel has no Press action"
poll 5 named_on_screen "Get started" "$role_push_button" ||
    fail "1b: the landing page is gone: $("$a11y_tree" dump 2>&1 | cut -f2 | sort -u | paste -sd '|')"
# The keys back where they were when the sheet opened.
poll 5 in_state "Get started" "$role_push_button" "$state_focused" || fail "1b: the keys are on: $("$a11y_tree" focused)"
echo "1b. nothing under the sign-in sheet answers, the keys stay in it: ok"

# 2. The get-started page's hotkeys row, and a hotkey recorded there.
xdotool key Return
sleep 0.5
xdotool key Return
poll 10 settings_has_focus || fail "2: the hotkeys row did not open the settings"
click_named "Shorten the clipboard"
xdotool key ctrl+alt+y
poll 5 grep -q '"hotkeys.quick-short": "Ctrl+Alt+Y"' "$standard_file" ||
    fail "2: the hotkey was not stored: $(cat "$standard_file")"
xdotool key Escape
poll 5 no_settings || fail "2: Escape did not close the settings"
echo "2. hotkey recorded from the get-started page: ok"

# 3. On to the finish, which ends the onboarding.
xdotool windowactivate --sync "$onboarding" 2>/dev/null || xdotool windowfocus --sync "$onboarding"
poll 5 onboarding_has_focus || fail "3: the onboarding did not get the focus back"
xdotool key Tab Tab Tab Return
poll 10 no_onboarding || fail "3: the onboarding window did not go"
poll 5 completed || fail "3: finishing was not remembered: $(cat "$standard_file")"
echo "3. the onboarding ends and is remembered: ok"

# 4. The user shortens with the hotkey.
copy 'https://example.org/after-onboarding'
xdotool key ctrl+alt+y
poll 10 clipboard_is "https://is.gd/e2e1" || fail "4: the clipboard holds '$(clipboard)', not the short link"
[[ $(requested_address 1) == "https://example.org/after-onboarding" ]] || fail "4: the service got $(requested_address 1)"
echo "4. the hotkey shortens: ok"

kill -TERM "$pid"
expect_clean_exit

# 5. Started again: only the launch message.
start_first "$app"
wait_for_launch_message
no_onboarding || fail "5: the onboarding showed again"
echo "5. the next start shows no onboarding: ok"
kill -TERM "$pid"
expect_clean_exit
