#!/usr/bin/env bash
# The settings window of the real app, and the panel's domain list, as a
# screen reader reads them over the accessibility bus, on a screen the desktop
# scales to 150 % (run inside scripts/with-desktop):
#   1. the tabs are page tabs, the shown one selected, and a tab's Press
#      action shows its pane and takes the keys there: Space then presses
#      no control of the pane that hid (General's "Start Tessa Line at
#      login" stays off, no autostart entry is written);
#   2. the tree tells where a control is in the screen's pixels: a click at
#      the middle of the extents it gives for a tab shows that tab;
#   3. the rule's two choices are radio buttons, the one in force checked,
#      also after a click on the other; the host field is named by its list;
#   4. the open store list of a new affiliate account holds its stores as
#      list items, the one the arrows are on selected and focused; the
#      sheet's Add says it cannot act until a token is typed, then that it
#      can; under the open sheet the tabs neither show nor take a Press, and
#      the keys stay in the sheet; Press on the sheet's Cancel closes it;
#   5. Press on the Domains and Integrations tabs' add buttons opens their
#      sheets; the custom service's methods are radio buttons, the one in
#      force checked, and Press chooses one, however often;
#   6. in the panel, Create link says it cannot act while the address is
#      empty, and that it can once one is typed; Press on the domain
#      drop-down opens its list of domains, on the one in force.
#   settings_by_screen_reader.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$3"
export QT_SCALE_FACTOR=1.5

start_isgd_stand_in "$fake"
seed_settings '"autoShortIsActive": true'

start_first "$app"
wait_for_launch_message
open_settings_from_panel
title_is() { [[ $(xdotool getwindowname "$settings" 2>/dev/null) == "$1" ]]; }
tree_names() { "$a11y_tree" dump 2>&1 | cut -f1-3 | sort -u | paste -sd '|'; }

# 1. Page tabs; Press shows one, and the keys go with it.
entry=$XDG_CONFIG_HOME/autostart/tessa-line.desktop
launch_switch="Start Tessa Line at login"
poll 5 in_state General "$role_page_tab" "$state_selected" ||
    fail "1: General is no selected page tab; the tree holds: $(tree_names)"
not_in_state Hotkeys "$role_page_tab" "$state_selected" || fail "1: Hotkeys is no page tab, or a selected one"
poll 5 in_state "$launch_switch" "" "$state_focused" ||
    fail "1: the keys are not on '$launch_switch' but on: $("$a11y_tree" focused)"
"$a11y_tree" press Hotkeys "$role_page_tab" || fail "1: the Hotkeys tab has no Press action"
poll 5 title_is Hotkeys || fail "1: Press on Hotkeys shows '$(xdotool getwindowname "$settings")'"
poll 5 in_state Hotkeys "$role_page_tab" "$state_selected" || fail "1: the pressed tab is not selected"
not_in_state General "$role_page_tab" "$state_selected" || fail "1: General is still selected"
# Space then presses what shows, the pane's first control (the quick-short
# recorder, which listens), never the hidden switch.
keys_on_shown() {
    local focused
    focused=$("$a11y_tree" focused 2>/dev/null)
    [[ -n $focused && $focused != *$'\t'hidden* ]] && in_state "Shorten the clipboard" "$role_push_button" "$state_focused"
}
poll 5 keys_on_shown
keys_after_press=$("$a11y_tree" focused 2>&1)
xdotool key space
listening() { "$a11y_tree" focused 2>/dev/null | grep -qF "Type Shortcut"; }
space_done() { [[ -e $entry ]] || listening; }
poll 5 space_done
[[ ! -e $entry ]] ||
    fail "1: Space after the Press turned on the hidden '$launch_switch' (the keys were on: $keys_after_press)"
listening || fail "1: Space after the Press did not reach the shown pane's recorder; the keys were on: $keys_after_press"
xdotool key Escape
poll 5 title_is Hotkeys || fail "1: Escape on the listening recorder left '$(xdotool getwindowname "$settings")'"
echo "1. page tabs, pressed by the screen reader, the keys with them: ok"

# 2. Where the tree says the Auto Short tab is, a click shows it.
named_on_screen "Auto Short" "$role_page_tab" || fail "2: no Auto Short tab"
read -r x y width height <<<"$extents"
measure "$settings" || fail "2: the settings window went away"
echo "2. the Auto Short tab at $x,$y (${width}x${height}); the window ${WIDTH}x${HEIGHT} at $X,$Y"
(( x >= X && y >= Y && x + width <= X + WIDTH && y + height <= Y + HEIGHT )) ||
    fail "2: the tab is said to lie outside its window"
click_named "Auto Short" "$role_page_tab"
poll 5 title_is "Auto Short" || fail "2: a click where the tree puts Auto Short shows '$(xdotool getwindowname "$settings")'"
echo "2. a click where the tree puts a tab: ok"

# 3. The rule in force, and the host field's name.
poll 5 in_state "Block list" "$role_radio_button" "$state_checked" ||
    fail "3: Block list is no checked radio button; the tree holds: $(tree_names)"
not_in_state "Allow list" "$role_radio_button" "$state_checked" || fail "3: Allow list is no radio button, or a checked one"
named_on_screen "Hosts to skip" || fail "3: no host field is named by its list; the tree holds: $(tree_names)"
click_named "Allow list" "$role_radio_button"
allow_stored() { grep -qs '"autoShortRule": *"AutoShortRuleWhilelist"' "$standard_file" "$shared_file"; }
poll 5 allow_stored || fail "3: a click on Allow list stored no allow rule: $(cat "$standard_file" "$shared_file")"
poll 5 in_state "Allow list" "$role_radio_button" "$state_checked" || fail "3: Allow list is not checked after the click"
not_in_state "Block list" "$role_radio_button" "$state_checked" || fail "3: Block list is still checked"
named_on_screen "Hosts to shorten" || fail "3: the allow list's host field is not named by its list"
echo "3. the rule in force and the host field's name: ok"

# 4. The store list follows the arrows.
click_named Affiliate "$role_page_tab"
click_named "Add affiliate account" "$role_push_button"
poll 5 named_on_screen Store "$role_combo_box" || fail "4: the new account's sheet did not open; the tree holds: $(tree_names)"
greyed Add "$role_push_button" || fail "4: the sheet's Add, without a token, is told as: $(states_of Add "$role_push_button")"
! named_on_screen Hotkeys "$role_page_tab" || fail "4: the Hotkeys tab under the sheet is told as showing"
"$a11y_tree" --any find Hotkeys "$role_page_tab" >/dev/null || fail "4: the Hotkeys tab is gone from the tree"
! "$a11y_tree" --any press Hotkeys "$role_page_tab" || fail "4: the Hotkeys tab under the sheet takes a Press"
sleep 0.5
title_is Affiliate || fail "4: a Press under the sheet shows '$(xdotool getwindowname "$settings")'"
keys_in_sheet() {
    local focused
    focused=$("$a11y_tree" focused 2>/dev/null)
    [[ -n $focused && $focused != *$'\t'hidden* ]]
}
keys_in_sheet || fail "4: after the Press under the sheet the keys are on: $("$a11y_tree" focused)"
click_named Store "$role_combo_box"
current_row() { in_state "$1" "$role_list_item" "$state_selected" && in_state "$1" "$role_list_item" "$state_focused"; }
poll 5 current_row "Apple Services" || fail "4: the current store is no selected, focused row; the tree holds: $(tree_names)"
not_in_state eBay "$role_list_item" "$state_selected" || fail "4: eBay is no row, or a selected one"
xdotool key Down
poll 5 current_row eBay || fail "4: Down did not take the row on to eBay"
not_in_state "Apple Services" "$role_list_item" "$state_selected" || fail "4: Apple Services is still selected"
xdotool key Escape
# The token, the field after the store.
xdotool key Tab
xdotool type --delay 20 tok-1
poll 5 usable Add "$role_push_button" || fail "4: with a token, the sheet's Add is told as: $(states_of Add "$role_push_button")"
"$a11y_tree" press Cancel "$role_push_button" || fail "4: the sheet's Cancel has no Press action"
sheet_closed() { ! named_on_screen Store "$role_combo_box"; }
poll 5 sheet_closed || fail "4: Press on Cancel left the sheet open"
poll 5 named_on_screen Hotkeys "$role_page_tab" || fail "4: the closed sheet leaves the Hotkeys tab hidden"
echo "4. the store list's current row, Add greyed till a token, nothing under the sheet, and Cancel pressed: ok"

# 5. The add buttons pressed, and the custom service's method.
sheet_open() { named_on_screen "$1" "$role_dialog"; }
sheet_gone() { ! sheet_open "$1"; }
"$a11y_tree" press Domains "$role_page_tab" || fail "5: the Domains tab has no Press action"
poll 5 named_on_screen "Add custom domain" "$role_push_button" || fail "5: no Add custom domain button; the tree holds: $(tree_names)"
"$a11y_tree" press "Add custom domain" "$role_push_button" || fail "5: Add custom domain has no Press action"
poll 5 sheet_open "Create an account" || fail "5: Press on Add custom domain (signed out) opened no sign-up sheet"
xdotool key Escape
poll 5 sheet_gone "Create an account" || fail "5: Escape left the sign-up sheet open"
"$a11y_tree" press Integrations "$role_page_tab" || fail "5: the Integrations tab has no Press action"
poll 5 named_on_screen "Add integration" "$role_push_button" || fail "5: no Add integration button; the tree holds: $(tree_names)"
"$a11y_tree" press "Add integration" "$role_push_button" || fail "5: Add integration has no Press action"
poll 5 sheet_open "Choose a service to connect" || fail "5: Press on Add integration opened no service picker"
# The last service, the user's own, by the keys.
xdotool key End Return
method_is() {
    local other=$2
    in_state "HTTP method $1" "$role_radio_button" "$state_checked" &&
        not_in_state "HTTP method $other" "$role_radio_button" "$state_checked"
}
poll 5 method_is POST GET ||
    fail "5: POST, the method in force, is no checked radio button; the tree holds: $("$a11y_tree" dump 2>&1 | cut -f1-3 | grep -F 'HTTP method')"
for choice in GET GET POST POST; do
    [[ $choice == GET ]] && other=POST || other=GET
    "$a11y_tree" press "HTTP method $choice" "$role_radio_button" || fail "5: HTTP method $choice has no Press action"
    poll 5 method_is "$choice" "$other" ||
        fail "5: after Press on $choice the tree holds: $("$a11y_tree" dump 2>&1 | cut -f1-3 | grep -F 'HTTP method')"
done
echo "5. the add buttons and the custom service's method, pressed: ok"

# 6. The panel's domain list.
xdotool key Escape
poll 5 sheet_gone "Connect Custom service" || fail "6: Escape left the custom service's sheet open"
xdotool key Escape
poll 5 no_settings || fail "6: Escape did not close the settings"
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "6: the panel did not open: $(panel_state)"
role_menu_item=35
poll 5 greyed "Create link" "$role_push_button" ||
    fail "6: with no address, Create link is told as: $(states_of "Create link" "$role_push_button")"
click_named "Destination address"
xdotool type --delay 20 https://example.com/a/long/way
poll 5 usable "Create link" "$role_push_button" ||
    fail "6: with an address, Create link is told as: $(states_of "Create link" "$role_push_button")"
poll 5 named_on_screen Domain "$role_push_button" || fail "6: no domain drop-down; the tree holds: $(tree_names)"
! named_on_screen is.gd "$role_menu_item" || fail "6: the domain list shows before any Press"
"$a11y_tree" press Domain "$role_push_button" || fail "6: the domain drop-down has no Press action"
poll 5 in_state is.gd "$role_menu_item" "$state_focused" ||
    fail "6: Press on the domain drop-down opened no list on is.gd; the tree holds: $(tree_names)"
xdotool key Escape
echo "6. the panel's domain list, opened by Press: ok"

kill -TERM "$pid"
expect_clean_exit
