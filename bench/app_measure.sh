#!/usr/bin/env bash
# Measures the running app in a throwaway desktop (run inside
# scripts/with-desktop): time from start to the tray icon; CPU over 60 s idle
# with automatic shortening on, and idle memory, each beside the same figures
# of CopyQ, a clipboard manager that watches the same clipboard; and the time
# from the quick-short hotkey to the short link on the clipboard against a
# local stand-in service (median of 20). Then bench/windows_measure.sh
# measures the windows in a fresh start of the app.
#
# The two programs run one after the other, never together, each with the
# same text (no address) on the clipboard, served by another client. Every
# figure is given for the main process alone and summed over its process
# tree (CopyQ works through helper processes). CopyQ is installed here when
# it is missing; it keeps its settings and data in the throwaway home.
#   app_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
. "$(dirname "$0")/bench_lib.sh"

idle_seconds=60
settle_seconds=5
# A yardstick under this is counted as this much, so that a ratio against a
# near-zero figure stays meaningful.
cpu_floor_ms=10

now_ms() { date +%s%3N; }

install_missing copyq

copyq_pid=
owner_pid=
bench_cleanup() {
    [[ -n $copyq_pid ]] && kill -KILL $(tree_pids "$copyq_pid") 2>/dev/null
    [[ -n $owner_pid ]] && kill -KILL "$owner_pid" 2>/dev/null
    cleanup
}
trap bench_cleanup EXIT

# One line per process of the tree of $1: pid, its own CPU ticks, and the
# ticks of its children that it has reaped (so that a helper that ends
# within the window is still counted).
cpu_sample() {
    local p
    for p in $(tree_pids "$1"); do
        # Fields after the command name, which may hold spaces: utime is the
        # 12th, stime, cutime and cstime follow.
        sed 's/.*) //' /proc/"$p"/stat 2>/dev/null | awk -v pid="$p" '{print pid, $12 + $13, $14 + $15}'
    done
}

hz=$(getconf CLK_TCK)
ticks_ms() { echo $(( $1 * 1000 / hz )); }

# Idle figures of the process tree of $1, after it has settled: sets
# cpu_main / cpu_tree (ms over the window) and rss_main, rss_tree,
# pss_main, pss_tree (kB, read at the end of the window).
measure_idle() {
    local root=$1 before after
    sleep "$settle_seconds"
    before=$(cpu_sample "$root")
    sleep "$idle_seconds"
    after=$(cpu_sample "$root")
    # A process that ended within the window is in "before" only; its parent
    # has reaped its ticks by "after".
    read -r main tree < <(awk -v root="$root" '
        NR == FNR { own0[$1] = $2; total0 += $2 + $3; next }
        { total1 += $2 + $3; if ($1 == root) own1 = $2 }
        END { print own1 - own0[root], total1 - total0 }' <(echo "$before") <(echo "$after"))
    cpu_main=$(ticks_ms "$main")
    cpu_tree=$(ticks_ms "$tree")

    tree_memory "$root"
}

# Puts text that is no address on the clipboard, served by an xclip of its
# own (outside both trees) for as long as nobody takes the clipboard.
seed_clipboard() {
    [[ -n $owner_pid ]] && kill "$owner_pid" 2>/dev/null && wait "$owner_pid" 2>/dev/null
    printf '%s' "$seed_text" | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
    owner_pid=$!
    poll 5 seeded || fail "could not seed the clipboard"
}
seed_text='some copied words'
seeded() { [[ $(xclip -selection clipboard -o 2>/dev/null) == "$seed_text" ]]; }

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

seed_clipboard
t0=$(now_ms)
"$app" 2>"$log/first.err" &
pid=$!
until find_icon; do sleep 0.005; done
echo "start to tray icon: $(( $(now_ms) - t0 )) ms"

measure_idle "$pid"
app_cpu=($cpu_main $cpu_tree) app_rss=($rss_main $rss_tree) app_pss=($pss_main $pss_tree) app_processes=$processes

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

# CopyQ alone, in the same desktop, with the same clipboard. Its settings,
# history and server socket go to the throwaway home.
seed_clipboard
copyq 2>"$log/copyq.err" &
copyq_pid=$!
poll 20 copyq size >/dev/null 2>&1 || fail "CopyQ did not start"
measure_idle "$copyq_pid"
copyq_cpu=($cpu_main $cpu_tree) copyq_rss=($rss_main $rss_tree) copyq_pss=($pss_main $pss_tree) copyq_processes=$processes
copyq exit >/dev/null 2>&1
gone_copyq() { ! kill -0 "$copyq_pid" 2>/dev/null; }
poll 10 gone_copyq || { kill -KILL $(tree_pids "$copyq_pid") 2>/dev/null; fail "CopyQ did not exit"; }
wait "$copyq_pid" 2>/dev/null
copyq_pid=

floored() { echo $(( $1 > cpu_floor_ms ? $1 : cpu_floor_ms )); }
row() { printf '%-34s %14s %14s %8s\n' "$@"; }

echo
echo "idle, automatic shortening on, ${idle_seconds} s after ${settle_seconds} s to settle" \
    "(processes: Tessa Line $app_processes, CopyQ $copyq_processes)"
row "" "Tessa Line" "CopyQ" "ratio"
for i in 0 1; do
    what=$([[ $i -eq 0 ]] && echo "main process" || echo "process tree")
    row "CPU over ${idle_seconds} s, $what" "${app_cpu[i]} ms" "${copyq_cpu[i]} ms" \
        "$(ratio "${app_cpu[i]}" "$(floored "${copyq_cpu[i]}")")"
done
for i in 0 1; do
    what=$([[ $i -eq 0 ]] && echo "main process" || echo "process tree")
    row "RSS, $what" "$(mib "${app_rss[i]}")" "$(mib "${copyq_rss[i]}")" "$(ratio "${app_rss[i]}" "${copyq_rss[i]}")"
    row "PSS, $what" "$(mib "${app_pss[i]}")" "$(mib "${copyq_pss[i]}")" "$(ratio "${app_pss[i]}" "${copyq_pss[i]}")"
done
echo "(CPU ratios count CopyQ as at least ${cpu_floor_ms} ms; the aim is at most 2)"

echo
# The measuring program is built beside the app, in the build tree's bench/.
"$(dirname "$0")/windows_measure.sh" "$app" "$fake" "$(dirname "$app")/../bench/tray_click_measure" || exit 1
