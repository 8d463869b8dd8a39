#!/usr/bin/env bash
# The real app started as its autostart entry starts it, on a desktop whose
# tray host comes 3 s later, as a panel can at login (run inside
# scripts/with-desktop --no-tray): the app waits for the tray, so no Links
# window and no no-tray message come; the icon appears in the tray. A second
# start from the entry does nothing.
#   tray_at_login.sh PATH-TO-TESSALINE
set -uo pipefail
app=$1
. "$(dirname "$0")/e2e_lib.sh"

start_window_manager
seed_settings
"$app" --launched-at-login 2>"$log/first.err" &
pid=$!

# Watched for the whole time the tray is away.
links_seen=0
for _ in $(seq 30); do
    find_history && links_seen=1
    sleep 0.1
done
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
tray_pid=$!
trap 'kill -TERM "$tray_pid" 2>/dev/null; cleanup' EXIT
(( links_seen == 0 )) || fail "the Links window opened while the tray was on its way"
poll 20 find_icon || fail "no icon appeared in the tray that came 3 s after the app"
echo "icon in the tray: window $icon"

# The launch message has come and gone; nothing else opened.
poll 10 only_icon_visible || fail "something besides the icon stays on screen"
! find_history || fail "the Links window opened"
! stderr_has "No system tray is available" || fail "the app decided there was no tray"

# A second start at login, as a session that starts its autostart entries
# twice does: it ends quietly and opens nothing.
out=$(timeout 30 "$app" --launched-at-login 2>&1) || fail "a second start at login exited with $?: $out"
sleep 1
! find_history || fail "a second start at login opened the Links window"

kill -TERM "$pid"
expect_clean_exit
