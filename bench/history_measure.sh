#!/usr/bin/env bash
# A heavy user's history in the real app, in a throwaway desktop (run inside
# scripts/with-desktop): for each size (no links, then each N given) the
# is.gd preset's stored history in the cloud store is seeded with N links
# (about 370 bytes each, as the app writes them), and a fresh start of the
# app is measured:
#   - start to tray icon (best of three starts);
#   - PSS with only the tray icon, once the history is read (it holds still),
#     and the anonymous memory then (heap and written pages);
#   - the history window (Ctrl+L in the pop-up panel) from the key press to
#     the window on screen, first and second opening (Escape closes it);
#   - PSS after the history window closed.
#   history_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER [N...]
# Defaults: 10000 100000. Nothing here is a test: figures are printed.
set -uo pipefail
app=$1
fake=$2
shift 2
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(10000 100000)
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
. "$(dirname "$0")/bench_lib.sh"

settle_seconds=5
now_ms() { date +%s%3N; }
pss_kib() { awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup; }
# The PSS once it holds still: the history is read after the tray icon
# shows, which takes longer than the settling time on a busy machine. Two
# readings a second apart within 1 %, for up to 30 s more.
settled_pss_kib() {
    local before now i
    sleep "$settle_seconds"
    now=$(pss_kib)
    for (( i = 0; i < 30; i++ )); do
        before=$now
        sleep 1
        now=$(pss_kib)
        (( (now > before ? now - before : before - now) * 100 <= before )) && break
    done
    echo "$now"
}
mib() { awk -v k="$1" 'BEGIN {printf "%.1f MB", k / 1024}'; }
anon_kib() { awk '/^Anonymous:/ {print $2}' /proc/"$pid"/smaps_rollup; }

store_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Tessa Line/Tessa Line"
store_file="$store_dir/cloud-store.json"

# The cloud store with $1 links of the is.gd preset, newest first, one a
# day-spread apart over about two years.
seed_history() { seed_cloud_history "$1" "$store_file" 3 is.gd; }

history=
find_history() {
    history=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Links$' 2>/dev/null | head -1)
    [[ -n $history ]]
}
no_history() { ! find_history; }

# Ctrl+L in the pop-up panel; prints the time from the key to the window.
open_history() {
    xdotool mousemove --window "$icon" 11 11 click 1
    poll 5 panel_has_focus || fail "the panel did not open"
    local t0
    t0=$(now_ms)
    # Looked for while xdotool still runs: it exits well after the key.
    xdotool key ctrl+l &
    until find_history; do sleep 0.002; done
    echo $(( $(now_ms) - t0 ))
    wait $!
    sleep 1
    xdotool key Escape
    poll 5 no_history || fail "Escape did not close the history window"
}

start_isgd_stand_in "$fake"
seed_settings '"autoShortIsActive": false'

rows=()
for n in 0 "${sizes[@]}"; do
    if (( n == 0 )); then rm -f "$store_file"; else seed_history "$n"; fi
    best=
    for run in 1 2 3; do
        t0=$(now_ms)
        start_app
        until find_icon; do sleep 0.002; done
        took=$(( $(now_ms) - t0 ))
        [[ -z $best || $took -lt $best ]] && best=$took
        (( run < 3 )) && { sleep 1; stop_app; }
    done
    tray=$(settled_pss_kib)
    tray_anon=$(anon_kib)
    first=$(open_history)
    second=$(open_history)
    third=$(open_history)
    after=$(settled_pss_kib)
    stop_app
    rows+=("$(printf '%-8s | %6s ms | %10s / %10s | %5s / %s, %s ms | %10s' "$n" "$best" "$(mib "$tray")" "$(mib "$tray_anon")" \
        "$first" "$second" "$third" "$(mib "$after")")")
done

echo "links    | start to tray | tray-only PSS / anonymous | history window, first / later (ms) | PSS after it closed"
printf '%s\n' "${rows[@]}"
