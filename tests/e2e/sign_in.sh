#!/usr/bin/env bash
# Signing up from the pop-up panel in the real app, in a throwaway desktop
# (run inside scripts/with-desktop), against local stand-ins of the identity
# service and the link service:
#   1. an address typed into the panel and Ctrl+Return on the link service's
#      domain (which needs an account) open the sign-up window instead;
#   2. names and address typed into it (Return walks the fields and sends
#      the form) bring the code step; the code from the e-mail and Return
#      sign the user in and the window goes;
#   3. the app now knows the account, and the panel, which kept the address
#      typed before the sign-up, makes its link on the link service, sent
#      with the session's token;
#   4. no code and no token is in a settings file, a log or a window title.
# The sign-up window keeps its size from the form to the code step and is
# painted to its bottom edge (the software renderer draws it here).
#   sign_in.sh PATH-TO-TESSALINE PATH-TO-ACCOUNT-STAND-INS PATH-TO-WINDOW-COLORS PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
stand_ins=$2
window_colors=$3
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$4"

email='ada.e2e@example.com'
start_account_stand_ins "$stand_ins" "$email"

seed_settings '"hotkeys.open-pop-up": "Ctrl+Alt+P"'
start_first "$app"
wait_for_launch_message

window_named() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -1; }
sign_up=
sign_up_shown() { sign_up=$(window_named 'Create an account'); [[ -n $sign_up ]]; }
code_step_shown() { [[ -n $(window_named 'Check your email') ]]; }
# Fails when the window is not 308 by 661 or shows a black band (an unpainted
# strip of about 85 by 308 pixels, 26,000 of them; the text has a few
# thousand).
painted_whole() {
    local geometry black
    geometry=$(xdotool getwindowgeometry --shell "$1") || return 1
    [[ $geometry == *WIDTH=308* && $geometry == *HEIGHT=661* ]] || { echo "size: $geometry"; return 1; }
    black=$("$window_colors" "$1" '#000000' | awk '{ print $2 }') || return 1
    (( black < 15000 )) || { echo "$black black pixels"; return 1; }
}
no_account_window() { [[ -z $(window_named 'Create an account') && -z $(window_named 'Check your email') ]]; }

# 1. The panel asks for an account.
xdotool key ctrl+alt+p
poll 5 panel_has_focus || fail "1: the hotkey did not open the panel ($(panel_state))"
xdotool type --delay 20 'https://example.org/needs-an-account'
xdotool key ctrl+Return
poll 10 sign_up_shown || fail "1: no sign-up window opened"
grep -q createLink "$state/operations" 2>/dev/null && fail "1: a link was made without an account"
echo "1. the panel asks for an account: ok"

# 2. Sign up by e-mail code, from the first-name field.
xdotool windowactivate --sync "$sign_up" 2>/dev/null || xdotool windowfocus --sync "$sign_up"
eval "$(xdotool getwindowgeometry --shell "$sign_up")"
(( WIDTH == 308 )) || fail "2: the sign-up window is $WIDTH wide"
sleep 0.5
why=$(painted_whole "$sign_up") || fail "2: the sign-up form is not painted whole: $why"
click_named "First name"
xdotool type --delay 20 'Ada'
xdotool key Return
xdotool type --delay 20 'Lovelace'
xdotool key Return
xdotool type --delay 20 "$email"
xdotool key Return
code_sent() { [[ -n $(tr -d '\n' <"$state/code" 2>/dev/null) ]]; }
poll 10 code_sent || fail "2: no code was e-mailed"
poll 10 code_step_shown || fail "2: the window did not move on to the code"
code=$(tr -d '\n' <"$state/code")
sleep 0.5
why=$(painted_whole "$(window_named 'Check your email')") || fail "2: the code step is not painted whole: $why"
xdotool type --delay 20 "$code"
xdotool key Return
poll 10 no_account_window || fail "2: the sign-up window stayed after the code"
echo "2. sign-up by e-mail code: ok"

# 3. Signed in: the app keeps that it has an account, and the panel makes
#    the link of the address typed before the sign-up on the link service,
#    without typing it again.
has_credentials() { grep -qs '"auth.tessaline.hasCredentials": *true' "$standard_file" "$shared_file"; }
poll 10 has_credentials || fail "3: the app does not know it has an account: $(cat "$standard_file" "$shared_file" 2>/dev/null)"
xdotool key ctrl+alt+p
poll 5 panel_has_focus || fail "3: the hotkey did not open the panel ($(panel_state))"
xdotool key ctrl+Return
made() { grep -qx 'createLink bearer' "$state/operations" 2>/dev/null; }
poll 10 made || fail "3: no link was made on the link service: $(cat "$state/operations" 2>/dev/null)"
link_copied() { [[ $(clipboard) == *tslne.tessaline.example* ]]; }
poll 10 link_copied || fail "3: the clipboard holds '$(clipboard)'"
xdotool key Escape
echo "3. signed in, a link on the link service: ok"

kill -TERM "$pid"
expect_clean_exit

# 4. No secret in the clear: settings, logs, caches, state (the keychain's
#    own files are encrypted and left out) and the app's output.
[[ -s $state/secrets ]] || fail "4: no token was seen"
places=("$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$log/first.err")
while read -r secret; do
    [[ -z $secret ]] && continue
    hits=$(grep -rlsF --exclude-dir=keyrings -- "$secret" "${places[@]}")
    [[ -z $hits ]] || fail "4: a token is in the clear in $hits"
done <"$state/secrets"
hits=$(grep -rlswF --exclude-dir=keyrings -- "$code" "${places[@]}")
[[ -z $hits ]] || fail "4: the code is in the clear in $hits"
echo "4. no code or token in the clear: ok"
