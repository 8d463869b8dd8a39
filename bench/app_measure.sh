#!/usr/bin/env bash
# Measures the running app in a throwaway desktop (run inside
# scripts/with-desktop): time from start to the tray icon, resident memory
# when idle, CPU over 60 s idle with automatic shortening on, and the time
# from the quick-short hotkey to the short link on the clipboard against a
# local stand-in service (median of 20).
#   app_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"

now_ms() { date +%s%3N; }
"$fake" "$log/requests" >"$log/port" 2>/dev/null &
fake_pid=$!
poll 5 test -s "$log/port" || fail "the stand-in service did not start"
export TESSALINE_ISGD_URL=http://127.0.0.1:$(cat "$log/port")
seed_settings '"hotkeys.quick-short": "Ctrl+Alt+K", "hotkeys.toggle-auto-short": "Ctrl+Alt+J", "autoShortIsActive": true'
cat >"$shared_file" <<'JSON'
{
    "integrations": {"$json": [{"base": {"id": "is.gd", "integrationID": "is.gd"}, "type": "isgd"}]},
    "selected-domain.id": {"$json": "is.gd"}
}
JSON

t0=$(now_ms)
"$app" 2>"$log/first.err" &
pid=$!
until find_icon; do sleep 0.005; done
echo "start to tray icon: $(( $(now_ms) - t0 )) ms"

sleep 5
echo "resident memory idle: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"

ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 60
after=$(ticks)
echo "CPU over 60 s idle, automatic shortening on: $(( (after - before) * 1000 / hz )) ms ($(awk "BEGIN {printf \"%.3f\", ($after - $before) * 100 / $hz / 60}") %)"

# Hotkey to clipboard: automatic shortening off, so only the hotkey acts.
xdotool key ctrl+alt+j
poll 5 grep -q '"autoShortIsActive": false' "$standard_file" || fail "automatic shortening did not turn off"
times=()
for i in $(seq 1 20); do
    printf 'https://example.org/measure/%d' "$i" | xclip -selection clipboard -i
    sleep 0.2
    t0=$(now_ms)
    xdotool key ctrl+alt+k
    until [[ $(xclip -selection clipboard -o 2>/dev/null) == https://is.gd/* ]]; do sleep 0.002; done
    times+=($(( $(now_ms) - t0 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "hotkey to clipboard, median of 20: $(( (sorted[9] + sorted[10]) / 2 )) ms (min ${sorted[0]}, max ${sorted[19]})"

kill -TERM "$pid"
expect_clean_exit
