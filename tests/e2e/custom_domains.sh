#!/usr/bin/env bash
# Custom domains in the real app, in a throwaway desktop (run inside
# scripts/with-desktop), against local stand-ins of the identity service and
# the link service, all by keyboard once the Domains tab shows:
#   1. signed out, Add on the Domains tab opens the sign-up sheet; signing
#      up by e-mail code there closes it;
#   2. Add now opens the set-up flow: a domain typed in, marked unused (a
#      checked radio button to a screen reader) and created; past its DNS
#      records and redirect the flow closes, the link service holds the
#      domain and the list shows it pending;
#   3. the link service finds its DNS records; Refresh in the row's menu
#      shows it active;
#   4. Change redirect in the row's menu sends the address, normalised;
#   5. Delete in the row's menu, confirmed from Delete (Cancel has the
#      focus), removes it from the link service and from the list.
#   custom_domains.sh PATH-TO-TESSALINE PATH-TO-ACCOUNT-STAND-INS PATH-TO-WINDOW-COLORS PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
stand_ins=$2
window_colors=$3
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$4"

email='grace.e2e@example.com'
domain='links.e2e-shop.example'
start_account_stand_ins "$stand_ins" "$email"

seed_settings
start_first "$app"
wait_for_launch_message

key() { xdotool key --delay 60 "$@"; sleep 0.3; }
type_text() { xdotool type --delay 20 "$1"; sleep 0.2; }
# The link service's custom domains: "NAME STATUS REDIRECT" a line.
domains() { cat "$state/domains" 2>/dev/null; }
domains_are() { [[ $(domains) == "$1" ]]; }
# Whether the settings window shows a status badge: its face is the
# status's colour at 10 % over the group box, here worked out for the light
# and the dark appearance (its small text is too thin to match).
shows_colors() {
    local counts
    counts=$("$window_colors" "$settings" "$@" 2>/dev/null) || return 1
    awk '$2 >= 200 { found = 1 } END { exit !found }' <<<"$counts"
}
shows_pending() { shows_colors '#eddfe0' '#3f3134'; }
shows_active() { shows_colors '#dde8e4' '#2d3b37'; }
# One Shift+Tab past Add reaches the last row's menu button.
focus_last_menu() { domains_tab; key shift+Tab shift+Tab; }
# Opens the last row's menu, which opens on its first entry, and picks its
# entry $1 (1: change redirect, 2: DNS records, 3: refresh, 4: delete).
menu_entry() {
    focus_last_menu
    key Return
    local i
    for (( i = 1; i < $1; i++ )); do key Down; done
    key Return
}

# Settings from the panel, on the Domains tab.
open_settings_from_panel

# 1. Signed out: the sign-up sheet, over the settings window.
sign_up_from_domains_add Grace Hopper "$email" "1: "
echo "1. sign-up from the Domains tab: ok"

# 2. The set-up flow by keyboard.
sleep 0.5
focus_add
key Return
type_text "$domain"
# The first usage option (not in use yet), then Return from the domain
# field: Return on the option would only choose it again. A screen reader
# hears the two uses as radio buttons, the one chosen by Space checked.
unused="The domain isn't in use yet" website="The domain serves a website"
key Tab space
poll 5 in_state "$unused" "$role_radio_button" "$state_checked" ||
    fail "2: the chosen use is no checked radio button; the tree holds: $("$a11y_tree" dump 2>&1 | cut -f1-3 | grep -F 'domain')"
not_in_state "$website" "$role_radio_button" "$state_checked" || fail "2: the other use is no radio button, or a checked one"
key shift+Tab Return
poll 10 domains_are "$domain PENDING -" || fail "2: the link service holds: $(domains)"
sleep 0.5
# Past the DNS records, and Done on the redirect left empty.
key Return
key Return
poll 10 shows_pending || fail "2: the list shows no pending domain"
shows_active && fail "2: the list shows an active domain"
echo "2. a domain added through the flow, listed pending: ok"

# 3. Found by the link service, refreshed from the row's menu.
echo "activate $domain" >"$state/commands.new" && mv "$state/commands.new" "$state/commands"
poll 5 domains_are "$domain ACTIVE -" || fail "3: the stand-in did not activate the domain: $(domains)"
shows_active && fail "3: the list turned active before a refresh"
menu_entry 3
poll 10 shows_active || fail "3: Refresh did not show the domain active"
echo "3. refreshed, listed active: ok"

# 4. The bare domain's redirect, typed without a scheme: the sheet opens
# with the keys in its address field.
menu_entry 1
type_text 'grace.example/home'
key Return
poll 10 domains_are "$domain ACTIVE https://grace.example/home" || fail "4: the link service holds: $(domains)"
echo "4. redirect sent normalised: ok"

# 5. Deleted after the confirmation (Cancel has the focus: Tab to Delete,
# then Return).
menu_entry 4
key Tab Return
poll 10 domains_are "" || fail "5: the link service still holds: $(domains)"
gone_from_list() { ! shows_active && ! shows_pending; }
poll 10 gone_from_list || fail "5: the list still shows the domain"
echo "5. deleted from the link service and the list: ok"

kill -TERM "$pid"
expect_clean_exit
