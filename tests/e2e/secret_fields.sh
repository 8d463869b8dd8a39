#!/usr/bin/env bash
# What a program on the session's accessibility bus (AT-SPI) reads of the
# secret fields, in the real app in a throwaway desktop (run inside
# scripts/with-desktop): the custom-service sheet filled with an endpoint
# and an API-key header, not yet added.
#   the header's value field is there by its name, as a password field,
#   and gives no text; the endpoint field gives its text (the reader reads
#   fields at all); the key is nowhere in the tree.
#   secret_fields.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
tree=$3
. "$(dirname "$0")/e2e_lib.sh"

# Assistive tools are on, as with a screen reader running.
use_accessibility "$tree"
start_stand_in "$fake"
seed_settings
secret=e2e-SECRET-KEY-4711
role_password_text=40

start_first "$app"
wait_for_launch_message
open_settings_from_panel
click_named Integrations "$role_tab"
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
xdotool type --delay 5 "$secret"
sleep 1

# The tree as a screen reader gets it.
"$tree" dump >"$log/tree" 2>"$log/tree.err" || fail "the tree could not be read: $(cat "$log/tree.err")"
value_field=$(awk -F'\t' '$2 == "Headers Value 1"' "$log/tree")
[[ -n $value_field ]] || fail "no field named 'Headers Value 1' in the tree: $(cut -f1,2 "$log/tree" | tr '\n' ' ')"
[[ $(cut -f1 <<<"$value_field") == "$role_password_text" ]] ||
    fail "'Headers Value 1' is not a password field: $value_field"
[[ -z $(cut -f4 <<<"$value_field") ]] || fail "'Headers Value 1' gives text: $value_field"
grep -qF "format=json" "$log/tree" || fail "the endpoint's text is not in the tree; the reader reads no text"
! grep -qF "$secret" "$log/tree" || fail "the tree holds the key: $(grep -F "$secret" "$log/tree")"
echo "the secret field gives its name and role, no text: ok"

kill -TERM "$pid"
expect_clean_exit
