#!/usr/bin/env bash
# Measures the app's windows in a throwaway desktop with a window manager
# (run inside scripts/with-desktop; openbox is started here, and installed
# when missing, as CopyQ is):
#   - PSS and RSS of the whole process tree with only the tray icon shown;
#   - the time from a click on the tray icon to the pop-up panel mapped, on
#     the first opening and the median of the later ones;
#   - "after use": the panel opened 8 times, the history window 8 times
#     (Ctrl+L in the panel) and the settings once (Ctrl+, in the panel), each
#     closed with Escape; then the tree's memory 8 s and 10 s after the last
#     window closed, and a panel opening after that quiet spell;
#   - the same tree figures of CopyQ, idle and after its main window was
#     shown and hidden 8 times;
#   - with a third argument, bench/history_window_measure over 10,000 links.
# Times are wall clock from just before the xdotool command to the
# MapNotify of the window (or of the window manager's frame holding it),
# read from xev without polling.
#   windows_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER [PATH-TO-HISTORY-WINDOW-MEASURE]
set -uo pipefail
app=$1
fake=$2
history_measure=${3:-}
here=$(dirname "$0")
. "$here/../tests/e2e/e2e_lib.sh"
. "$here/bench_lib.sh"

settle_seconds=5
uses=8

install_missing copyq
install_missing openbox

copyq_pid=
wm_pid=
xev_pid=
bench_cleanup() {
    [[ -n $copyq_pid ]] && kill -KILL $(tree_pids "$copyq_pid") 2>/dev/null
    [[ -n $xev_pid ]] && kill "$xev_pid" 2>/dev/null
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null
    cleanup
}
trap bench_cleanup EXIT

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 10 wm_running || fail "the window manager did not start"

# Every window mapped as a child of the root: a top-level window, or the
# frame the window manager put it in.
coproc maps { stdbuf -oL xev -root -event substructure 2>/dev/null; }
xev_pid=$maps_PID
drain_maps() { while read -r -t 0.05 -u "${maps[0]}" _; do :; done; }
# Sets mapped to the (decimal) id of the next window mapped.
wait_map() {
    local line
    while read -r -t 10 -u "${maps[0]}" line; do
        if [[ $line == MapNotify* ]]; then
            read -r -t 1 -u "${maps[0]}" line
            [[ $line =~ window\ (0x[0-9a-f]+) ]] || continue
            mapped=$(( BASH_REMATCH[1] ))
            return 0
        fi
    done
    return 1
}
# The top-level window holding window $1: itself, or the window manager's
# frame around it.
top_level() {
    local w=$1 parent
    while parent=$(xwininfo -id "$w" -tree 2>/dev/null | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p'); do
        [[ -n $parent ]] || return 1
        xwininfo -id "$parent" 2>/dev/null | grep -q '(the root window)' && break
        w=$parent
    done
    echo $(( w ))
}
# True when the window just mapped holds one of the app's windows for
# which `$@` (given its id) is true.
maps_one() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" --classname tessaline 2>/dev/null); do
        [[ $(top_level "$w") == "$mapped" ]] && "$@" "$w" && return 0
    done
    return 1
}
is_panel() { [[ $(xdotool getwindowgeometry "$1" 2>/dev/null) == *"Geometry: 300x"* ]]; }
is_history() { [[ $(xdotool getwindowname "$1" 2>/dev/null) == Links ]]; }
# Runs `$2...` (an xdotool command) and sets elapsed to the ms until the
# window mapped that holds an app window for which `$1` is true; other
# windows mapped meanwhile (a tooltip, a menu) are skipped.
timed_map() {
    local t0 t1 test=$1
    shift
    local command
    drain_maps
    t0=$(now_us)
    # xdotool takes longer to exit than the window takes to map: the map is
    # read while it runs, not after.
    "$@" &
    command=$!
    while wait_map || fail "no window showed after: $*"; do
        t1=$(now_us)
        # The window may be seen a moment after its frame.
        poll 1 maps_one "$test" && break
    done
    wait "$command"
    elapsed=$(ms "$t0" "$t1")
}

open_panel() {
    xdotool mousemove --window "$icon" 11 11
    sleep 0.2
    timed_map is_panel xdotool click 1
    poll 5 panel_has_focus || fail "the panel did not show: $(panel_state)"
}
close_panel() {
    xdotool key Escape
    poll 5 no_panel || fail "Escape did not close the panel"
    sleep 0.3
}
# The tree of $1 8 s and 10 s from now: sets at8 and at10 (PSS, RSS,
# processes).
after_use() {
    sleep 8
    tree_memory "$1"
    at8=($pss_tree $rss_tree $processes)
    sleep 2
    tree_memory "$1"
    at10=($pss_tree $rss_tree $processes)
}

start_isgd_stand_in "$fake"
seed_settings
start_first "$app"
wait_for_launch_message
sleep "$settle_seconds"
tree_memory "$pid"
tray=($pss_tree $rss_tree $processes)

panel_times=() history_times=()
for i in $(seq 1 "$uses"); do
    open_panel
    panel_times+=("$elapsed")
    close_panel
done
for i in $(seq 1 "$uses"); do
    open_panel
    timed_map is_history xdotool key ctrl+l
    poll 5 history_has_focus || fail "Ctrl+L did not open the history window"
    history_times+=("$elapsed")
    sleep 0.5
    # The first Escape may only leave the search field.
    for _ in 1 2 3; do
        xdotool key Escape
        poll 1 no_history && break
    done
    no_history || fail "Escape did not close the history window"
done
open_panel
xdotool key ctrl+comma
poll 5 settings_has_focus || fail "Ctrl+, did not open the settings"
sleep 0.5
xdotool key Escape
poll 5 no_settings || fail "Escape did not close the settings"
after_use "$pid"
after8=("${at8[@]}") after10=("${at10[@]}")
open_panel
quiet_panel=$elapsed
close_panel

kill -TERM "$pid"
expect_clean_exit

# CopyQ alone, in the same desktop; its settings and data go to the
# throwaway home.
copyq 2>"$log/copyq.err" &
copyq_pid=$!
poll 20 copyq size >/dev/null 2>&1 || fail "CopyQ did not start"
sleep "$settle_seconds"
tree_memory "$copyq_pid"
copyq_idle=($pss_tree $rss_tree $processes)
for i in $(seq 1 "$uses"); do
    copyq show >/dev/null 2>&1
    sleep 0.5
    copyq hide >/dev/null 2>&1
    sleep 0.3
done
after_use "$copyq_pid"
copyq8=("${at8[@]}") copyq10=("${at10[@]}")
copyq exit >/dev/null 2>&1
gone_copyq() { ! kill -0 "$copyq_pid" 2>/dev/null; }
poll 10 gone_copyq || kill -KILL $(tree_pids "$copyq_pid") 2>/dev/null
wait "$copyq_pid" 2>/dev/null
copyq_pid=

row() { printf '  %-44s %22s %22s\n' "$@"; }
figure() { echo "$(mib "$1") ($(mib "$2"))"; }
echo "memory of the process tree, PSS (RSS); backend: ${QT_QUICK_BACKEND:-as the app chooses}"
row "" "Tessa Line" "CopyQ"
row "tray only / idle" "$(figure "${tray[0]}" "${tray[1]}")" "$(figure "${copyq_idle[0]}" "${copyq_idle[1]}")"
row "after use, all closed, 8 s later" "$(figure "${after8[0]}" "${after8[1]}")" "$(figure "${copyq8[0]}" "${copyq8[1]}")"
row "after use, all closed, 10 s later" "$(figure "${after10[0]}" "${after10[1]}")" "$(figure "${copyq10[0]}" "${copyq10[1]}")"
echo "  (after use: Tessa Line's panel $uses times, history window $uses times, settings once;" \
    "CopyQ's main window shown and hidden $uses times)"
later=("${panel_times[@]:1}")
echo "panel, click on the tray icon to mapped:"
echo "  first opening $(printf '%.1f' "${panel_times[0]}") ms; later openings, median of ${#later[@]}: $(median "${later[@]}") ms" \
    "(all: ${panel_times[*]})"
echo "  after the quiet spell: $quiet_panel ms"
later=("${history_times[@]:1}")
echo "history window (the app's own, few links), Ctrl+L to mapped:"
echo "  first opening ${history_times[0]} ms; later openings, median of ${#later[@]}: $(median "${later[@]}") ms"

if [[ -n $history_measure ]]; then
    echo
    "$history_measure" || exit 1
fi
