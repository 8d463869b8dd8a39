#!/usr/bin/env bash
# The what's-new banner of the real app in a throwaway desktop (run inside
# scripts/with-desktop), for a user who first launched an earlier release:
#   1. the pop-up panel shows the banner under its form;
#   2. a click on it opens the what's-new window (900 × 700) and leaves the
#      banner in place; the story's close button closes the window;
#   3. the banner's × hides it and records that in the shared settings; the
#      panel gets shorter;
#   4. after a restart the banner stays hidden.
#   changelog_banner.sh PATH-TO-TESSALINE PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$2"

# The introduction done on an earlier release: the first launched version
# is recorded as that release's, and this build is newer.
mkdir -p "$config_dir"
printf '{"onboarding_5.0_default_complete": true}\n' >"$standard_file"

# The what's-new window (left in $whats_new).
whats_new=
find_whats_new() { find_role whats-new && whats_new=$found; }
no_whats_new() { ! find_whats_new; }
panel_height() { eval "$(xdotool getwindowgeometry --shell "$panel")" && echo "$HEIGHT"; }
open_panel() {
    xdotool mousemove --window "$icon" 11 11 click 1
    poll 5 panel_has_focus || fail "$1: the panel did not open: $(panel_state)"
}

start_first "$app"
wait_for_launch_message

# 1. The banner in the panel.
open_panel 1
with_banner=$(panel_height)
echo "1. the panel opened, $with_banner high: ok"

# 2. Learn more.
click_named "Try the web app"
poll 5 find_whats_new || fail "2: a click on the banner opened no what's-new window ($(panel_state))"
[[ $(xdotool getwindowname "$whats_new") == "What's new" ]] || fail "2: the window is titled '$(xdotool getwindowname "$whats_new")'"
click_named Close "$role_push_button"
poll 5 no_whats_new || fail "2: the story's close button did not close the what's-new window"
echo "2. learn more opened the what's-new window, its close button closed it: ok"

# 3. The banner's ×.
open_panel 3
(( $(panel_height) == with_banner )) || fail "3: the banner went after learn more ($(panel_height) high)"
click_named Close "$role_push_button"
poll 5 grep -q '"ChangelogBanner.WebApp.didDismiss": true' "$shared_file" ||
    fail "3: the dismissal was not stored: $(cat "$shared_file" 2>/dev/null)"
shorter() { find_panel && (( $(panel_height) < with_banner )); }
poll 5 shorter || fail "3: the panel kept the banner's room"
without_banner=$(panel_height)
echo "3. the banner's close hid it and was stored: ok"

kill -TERM "$pid"
expect_clean_exit

# 4. Hidden for good.
start_first "$app"
wait_for_launch_message
open_panel 4
(( $(panel_height) == without_banner )) || fail "4: the panel is $(panel_height) high, $without_banner without the banner"
echo "4. still hidden after a restart: ok"
kill -TERM "$pid"
expect_clean_exit
