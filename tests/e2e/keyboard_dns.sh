#!/usr/bin/env bash
# The DNS records step of the custom-domain set-up read by keyboard alone, in
# a throwaway desktop with a window manager (run inside scripts/with-desktop),
# against local stand-ins of the identity service and the link service, in
# the dark scheme. The link service asks a new domain for three records.
# Signed up from the Domains tab and the domain created, at the DNS step:
#   Tab alone goes through every record's copy buttons, twelve of them; Space
#   on each puts its value on the clipboard, and each focused button shows
#   its focus ring inside the window (the list follows the focus).
#   keyboard_dns.sh PATH-TO-TESSALINE PATH-TO-ACCOUNT-STAND-INS PATH-TO-WINDOW-COLORS PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
stand_ins=$2
window_colors=$3
. "$(dirname "$0")/e2e_lib.sh"
use_accessibility "$4"

email='ada.e2e@example.com'
domain='links.e2e-keys.example'
start_account_stand_ins "$stand_ins" "$email"
# Renamed into place: the stand-in reads and removes the file on its own
# tick, and must not find it empty between the shell's truncation and write.
cat >"$state/commands.new" <<EOF
record $domain A 203.0.113.7
record $domain AAAA 2001:db8::7
record $domain TXT tessaline-verify=e2e
EOF
mv "$state/commands.new" "$state/commands"

seed_settings
start_window_manager
export TESSALINE_COLOR_SCHEME=dark
start_first "$app"
wait_for_launch_message

key() { xdotool key --delay 60 "$@"; sleep 0.3; }
type_text() { xdotool type --delay 20 "$1"; sleep 0.2; }
clipboard_is_number() { [[ $(clipboard) =~ ^[0-9]+$ ]]; }
# The focus ring's colour in the dark scheme (border-focused): a button's
# ring is a few hundred pixels of it; nothing else of the step is drawn in it
# over such an area.
ring_pixels() { "$window_colors" "$settings" '#6d9bff' 2>/dev/null | awk '{ print $2 }'; }

open_settings_from_panel

# Signed up in the sheet the Domains tab's Add opens.
sign_up_from_domains_add Ada Lovelace "$email" ""

# The set-up flow up to the DNS records step.
sleep 0.5
focus_add
key Return
type_text "$domain"
# The first usage option, then Return from the domain field.
key Tab space shift+Tab Return
created() { grep -q "^$domain " "$state/domains" 2>/dev/null; }
poll 10 created || fail "the link service holds: $(cat "$state/domains")"
sleep 1

# Tab alone: the help button, then each record's four copy buttons (type,
# name, value, time to live).
key Tab
expected=(A @ 203.0.113.7 '' AAAA @ 2001:db8::7 '' TXT @ tessaline-verify=e2e '')
for (( i = 0; i < 12; i++ )); do
    key Tab
    copy 'nothing yet'
    key space
    if [[ -n ${expected[i]} ]]; then
        poll 5 clipboard_is "${expected[i]}" || fail "copy button $((i + 1)): the clipboard holds '$(clipboard)', not '${expected[i]}'"
    else
        poll 5 clipboard_is_number || fail "copy button $((i + 1)): the clipboard holds '$(clipboard)', not a time to live"
    fi
    ring=$(ring_pixels)
    (( ring >= 300 )) || fail "copy button $((i + 1)) shows no focus ring in the window ($ring pixels of it)"
done
echo "the three records read by Tab alone, each focused copy button in view: ok"

kill -TERM "$pid"
expect_clean_exit
