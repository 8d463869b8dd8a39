#!/usr/bin/env bash
# A user of the previous generation starts the real app in a throwaway
# desktop (run inside scripts/with-desktop). Their old data holds a custom
# service (a local stand-in) as the selected one:
#   1. the introduction for a previous-generation user opens (1030 × 745),
#      instead of the new-user one;
#   2. taps on the right half of its pages go through the six pages to the
#      finish page, and a click there ends it: the window goes and the
#      introduction is recorded as done;
#   3. the old custom service was carried over: it is in the domain list,
#      selected as the default, and the quick-short hotkey shortens through
#      it;
#   4. a second start shows no introduction.
#   legacy_introduction.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"

start_stand_in "$fake"
legacy_dir="$XDG_DATA_HOME/Tessa Line Legacy"
mkdir -p "$legacy_dir" "$config_dir"
cat >"$legacy_dir/services.json" <<JSON
[{"name": "Stand-in", "httpMethod": 0, "contentType": 0,
  "url": "http://127.0.0.1:$port/create.php?format=json", "longURLKeyword": "url"}]
JSON
printf '{"showWelcomeWindow": false, "selectedService": "Stand-in"}\n' >"$legacy_dir/defaults.json"
printf '{"hotkeys.quick-short": "Ctrl+Alt+Y"}\n' >"$standard_file"

# The introduction window (left in $intro).
intro=
find_intro() { find_role onboarding && intro=$found; }
no_intro() { ! find_intro; }

start_first "$app"

# 1. The introduction for a previous-generation user.
poll 10 find_intro || fail "1: no introduction window opened"
echo "1. the previous generation's introduction opened: ok"

# 2. Six taps on the right half, then a click on the finish page.
for _ in 1 2 3 4 5 6; do
    xdotool mousemove --window "$intro" 800 300 click 1
    sleep 0.7
done
xdotool mousemove --window "$intro" 515 300 click 1
poll 5 no_intro || fail "2: the introduction did not end"
poll 5 grep -q '"onboarding_5.0_legacy_complete": true' "$standard_file" ||
    fail "2: the introduction was not recorded as done: $(cat "$standard_file")"
echo "2. walked through to the finish page, which ended it: ok"

# 3. The carried-over service.
poll 10 grep -q '"custom-service-Stand-in"' "$shared_file" || fail "3: the custom service was not carried over"
selected_is_stand_in() { grep -A1 '"selected-domain.id"' "$shared_file" | grep -q 'custom-service-Stand-in'; }
poll 10 selected_is_stand_in || fail "3: the old selected service is not the default domain: $(grep -A1 selected-domain "$shared_file")"
copy 'https://example.org/carried-over'
xdotool key ctrl+alt+y
poll 10 requests_are 1 || fail "3: the stand-in got $(request_count) requests"
[[ $(requested_address 1) == https://example.org/carried-over ]] || fail "3: the stand-in was asked for '$(requested_address 1)'"
echo "3. the old service is in the domain list and shortens: ok"

kill -TERM "$pid"
expect_clean_exit

# 4. Done once.
start_first "$app"
sleep 2
no_intro || fail "4: the introduction opened again"
echo "4. no introduction at the second start: ok"
kill -TERM "$pid"
expect_clean_exit
