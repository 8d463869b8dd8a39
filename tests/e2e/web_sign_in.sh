#!/usr/bin/env bash
# A web sign-in (Bitly) in the real app in a throwaway desktop (run inside
# scripts/with-desktop); the provider is a local stand-in that records the
# requests it gets, and "the browser" a stand-in xdg-open that records the
# address it is given:
#   1. on the integrations tab, Add integration → bit.ly opens the
#      provider's authorisation page, whose address carries a state;
#   2. a callback with another state, handed over by a second start
#      (`tessaline 'tessa-line://bitly/?code=x&state=wrong'`), connects
#      nothing and asks the provider nothing: the sign-in still waits;
#   3. the user declines on the page: its callback (`?error=access_denied`
#      with the page's state) spends the state, and Try Again opens the page
#      with a new one;
#   4. the callback with the page's state is taken: the code goes to the
#      provider's token exchange, which refuses it;
#   5. the form offers Try Again: the page opens again with a new state,
#      whose callback, handed over the session bus as a desktop does,
#      connects the account.
#   web_sign_in.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER APP-ID PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
id=$3
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$4"

start_stand_in "$fake"
export TESSALINE_BITLY_OAUTH_URL=http://127.0.0.1:$port
export TESSALINE_BITLY_URL=http://127.0.0.1:$port/v4/
mkdir -p "$log/bin"
opened=$log/opened
cat >"$log/bin/xdg-open" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$opened"
SH
chmod +x "$log/bin/xdg-open"
export PATH="$log/bin:$PATH"
seed_settings

page_opened() { grep -q '/oauth/authorize?' "$opened" 2>/dev/null; }
exchanges() { grep -c '/oauth/access_token' "$requests"; }
exchanged() { (( $(exchanges) >= 1 )); }
bitly_connected() { grep -q '"bitly' "$shared_file" 2>/dev/null; }
# A second start hands its address to the running app and exits.
hand_over() { "$app" "$1" 2>>"$log/second.err" || fail "a second start with $1 failed: $(cat "$log/second.err")"; }

start_first "$app"
wait_for_launch_message

# 1. The authorisation page.
open_settings_from_panel 1
click_named Integrations "$role_tab"
click_named "Add integration" "$role_push_button"
click_named bit.ly
poll 5 page_opened || fail "1: no authorisation page was opened: $(cat "$opened" 2>/dev/null)"
page=$(grep '/oauth/authorize?' "$opened" | tail -1)
state=$(sed -n 's/.*[?&]state=\([^&]*\).*/\1/p' <<<"$page")
[[ -n $state ]] || fail "1: the authorisation page carries no state: $page"
echo "1. authorisation page opened: ok"

# 2. Another state.
hand_over 'tessa-line://bitly/?code=forged&state=wrong'
sleep 2
(( $(exchanges) == 0 )) || fail "2: a forged callback reached the provider: $(cat "$requests")"
bitly_connected && fail "2: a forged callback connected Bitly"
hand_over 'tessa-line://bitly/?code=forged'
sleep 1
(( $(exchanges) == 0 )) || fail "2: a callback without a state reached the provider: $(cat "$requests")"
echo "2. forged callbacks refused: ok"

# Dismisses the form's error and presses Try Again; the page opens again
# (the $1th time) with a new state, left in $again.
pages_wanted=
enough_pages() { (( $(grep -c '/oauth/authorize?' "$opened") >= pages_wanted )); }
try_again() {
    sleep 1
    xdotool key Escape
    sleep 0.5
    xdotool key Return
    pages_wanted=$1
    poll 5 enough_pages || fail "$2: Try Again did not open the page again: $(cat "$opened")"
    page=$(grep '/oauth/authorize?' "$opened" | tail -1)
    again=$(sed -n 's/.*[?&]state=\([^&]*\).*/\1/p' <<<"$page")
    [[ -n $again && $again != "$state" ]] || fail "$2: the new page has no new state: $page"
}

# 3. Declined on the page: the state is spent, trying again makes a new one.
hand_over "tessa-line://bitly/?error=access_denied&state=$state"
try_again 2 3
hand_over "tessa-line://bitly/?code=declined&state=$state"
sleep 1
(( $(exchanges) == 0 )) || fail "3: the declined attempt's state was taken: $(cat "$requests")"
state=$again
echo "3. declined sign-in tried again: ok"

# 4. The page's own state: the sign-in was still waiting for it.
hand_over "tessa-line://bitly/?code=genuine&state=$state"
poll 10 exchanged || fail "4: the genuine callback did not reach the provider: $(cat "$requests")"
grep -q "code=genuine" "$requests" || fail "4: the provider was not sent the code: $(cat "$requests")"
echo "4. genuine callback taken: ok"

# 5. The refused exchange spent the state: dismiss the error, try again.
try_again 3 5
hand_over "tessa-line://bitly/?code=genuine&state=$state"
sleep 1
(( $(exchanges) == 1 )) || fail "5: the spent state was taken again: $(cat "$requests")"
gdbus call --session --dest "$id" --object-path "/${id//./\/}" --method org.freedesktop.Application.Open \
    "['tessa-line://bitly/?code=second&state=$again']" "{}" >/dev/null || fail "5: Open over the bus failed"
poll 10 bitly_connected || fail "5: the retry did not connect Bitly: $(cat "$requests")"
echo "5. retry connected: ok"

kill -TERM "$pid"
expect_clean_exit
