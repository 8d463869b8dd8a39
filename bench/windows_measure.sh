#!/usr/bin/env bash
# The pop-up panel's openings and the app's memory beside CopyQ's, in one
# throwaway desktop with a window manager (run inside scripts/with-desktop;
# openbox is started here, and installed when missing, as CopyQ is). Each
# program runs alone; each opening is a click on its own tray icon sent
# through XTest and timed to the map of its window inside one process
# (bench/tray_click_measure, no process started per opening):
#   - memory of the process tree with only the tray icon: PSS, anonymous
#     (heap and written pages) and RSS, each with the load average when read;
#   - the memory with a window open: Tessa Line's panel (its first opening),
#     its history window (its first opening) and its settings; CopyQ's main
#     window (its first opening);
#   - the first opening after the start, and the median of 9 later ones;
#   - "after use": Tessa Line's panel, then its history window 8 times
#     (Ctrl+L in the panel) and the settings once (Ctrl+, in the panel),
#     each closed with Escape; CopyQ's main window shown and hidden 8 times;
#     then the memory 8 s after the last window closed, openings after 8 s
#     idle and after 60 s idle (the median of 3 each, each with the load
#     average), the memory after the first 60 s idle, and 10 s after the
#     last opening;
#   - with a fourth argument, bench/history_window_measure over 10,000 links.
# With LINKS=N the is.gd preset's stored history holds N links (as the app
# writes them) and CopyQ's history as many items, up to the most its default
# settings keep (200); with IDLE_OPENINGS=0 the openings after idle and the
# memory after them are left out.
#   windows_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-TRAY-CLICK-MEASURE
#                      [PATH-TO-HISTORY-WINDOW-MEASURE]
set -uo pipefail
app=$1
fake=$2
clicker=$3
history_measure=${4:-}
here=$(dirname "$0")
. "$here/../tests/e2e/e2e_lib.sh"
. "$here/bench_lib.sh"

settle_seconds=5
later=9
uses=8
idle_samples=3

install_missing copyq
install_missing openbox

copyq_pid=
wm_pid=
clicker_pid=
bench_cleanup() {
    [[ -n $copyq_pid ]] && kill -KILL $(tree_pids "$copyq_pid") 2>/dev/null
    [[ -n $clicker_pid ]] && kill "$clicker_pid" 2>/dev/null
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null
    cleanup
}
trap bench_cleanup EXIT

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 10 wm_running || fail "the window manager did not start"

coproc clicks { "$clicker"; }
clicker_pid=$clicks_PID

# The load average over the last minute.
load() { cut -d' ' -f1 /proc/loadavg; }

# The tree of $1 once its resident size has held within 1 MiB for 2 s (at
# most 60 s): sets the array named $2 to PSS, anonymous, RSS, load average.
memory_into() {
    local last=-1 steady=0 i
    for i in $(seq 1 60); do
        tree_memory "$1"
        (( last >= 0 && rss_tree - last < 1024 && last - rss_tree < 1024 )) && (( ++steady >= 2 )) && break
        (( last >= 0 && (rss_tree - last >= 1024 || last - rss_tree >= 1024) )) && steady=0
        last=$rss_tree
        sleep 1
    done
    eval "$2=($pss_tree $anon_tree $rss_tree $(load))"
}

# Openings after a pause, $idle_samples of each length, the first 8 s one
# right away (the caller has just waited): opens with $1, closes with $2 and
# sets the arrays ${3}_idle8, ${3}_idle60, ${3}_load60 (the load average at
# each 60 s opening) and ${3}_idle60_mem (the memory after the first 60 s,
# of the process tree of $4).
idle_openings() {
    local i idle8=() idle60=() load60=()
    for i in $(seq 1 "$idle_samples"); do
        (( i > 1 )) && sleep 8
        "$1"
        idle8+=("$elapsed")
        "$2"
    done
    for i in $(seq 1 "$idle_samples"); do
        sleep 60
        (( i == 1 )) && memory_into "$4" "${3}_idle60_mem"
        load60+=("$(load)")
        "$1"
        idle60+=("$elapsed")
        "$2"
    done
    eval "${3}_idle8=(${idle8[*]}) ${3}_idle60=(${idle60[*]}) ${3}_load60=(${load60[*]})"
}

# Tessa Line's panel.
open_panel() {
    sleep 0.3
    timed_click role:panel
    poll 5 panel_has_focus || fail "the panel did not show: $(panel_state)"
}
close_panel() {
    xdotool key Escape
    poll 5 no_panel || fail "Escape did not close the panel"
}

links=${LINKS:-0}
idle_openings=${IDLE_OPENINGS:-1}
copyq_default_items=200

start_isgd_stand_in "$fake"
seed_settings
if (( links > 0 )); then
    seed_cloud_history "$links" "${XDG_DATA_HOME:-$HOME/.local/share}/Tessa Line/Tessa Line/cloud-store.json" 3 is.gd
fi
start_first "$app"
wait_for_launch_message
sleep "$settle_seconds"
memory_into "$pid" app_tray
tray_icon_of "$pid" tessaline || fail "no tray icon of the app"

open_panel
app_first=$elapsed
memory_into "$pid" app_panel
close_panel
app_later=()
for i in $(seq 1 "$later"); do
    open_panel
    app_later+=("$elapsed")
    close_panel
done
for i in $(seq 1 "$uses"); do
    open_panel
    xdotool key ctrl+l
    poll 20 history_has_focus || fail "Ctrl+L did not open the history window"
    sleep 0.5
    (( i == 1 )) && memory_into "$pid" app_history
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
memory_into "$pid" app_settings
xdotool key Escape
poll 5 no_settings || fail "Escape did not close the settings"
sleep 8
memory_into "$pid" app_used8
if (( idle_openings )); then
    idle_openings open_panel close_panel app "$pid"
    sleep 10
    memory_into "$pid" app_used_late
fi
kill -TERM "$pid"
expect_clean_exit

# CopyQ alone, in the same desktop; its settings and data go to the
# throwaway home. A click on its icon shows its main window.
copyq 2>"$log/copyq.err" &
copyq_pid=$!
poll 20 copyq size >/dev/null 2>&1 || fail "CopyQ did not start"
poll 10 tray_icon_of "$copyq_pid" copyq || fail "no tray icon of CopyQ"
copyq_items=$(( links < copyq_default_items ? links : copyq_default_items ))
if (( copyq_items > 0 )); then
    # As long as Tessa Line's links, as the clipboard brings them.
    copyq add $(seq -f 'https://example.org/articles/2025/a-reasonably-long-article-title-%g?utm_source=news' \
        1 "$copyq_items") >/dev/null 2>&1 || fail "could not fill CopyQ's history"
fi
sleep "$settle_seconds"
memory_into "$copyq_pid" copyq_tray
copyq_shown() { [[ $(copyq visible 2>/dev/null) == true ]]; }
copyq_hidden() { ! copyq_shown; }
open_copyq() {
    sleep 0.3
    timed_click "pid:$copyq_pid"
    poll 5 copyq_shown || fail "CopyQ's window did not show"
}
close_copyq() {
    copyq hide >/dev/null 2>&1
    poll 5 copyq_hidden || fail "CopyQ's window did not hide"
}
open_copyq
copyq_first=$elapsed
memory_into "$copyq_pid" copyq_window
close_copyq
copyq_later=()
for i in $(seq 1 "$later"); do
    open_copyq
    copyq_later+=("$elapsed")
    close_copyq
done
for i in $(seq 1 "$uses"); do
    copyq show >/dev/null 2>&1
    sleep 0.5
    close_copyq
done
sleep 8
memory_into "$copyq_pid" copyq_used8
if (( idle_openings )); then
    idle_openings open_copyq close_copyq copyq "$copyq_pid"
    sleep 10
    memory_into "$copyq_pid" copyq_used_late
fi
copyq_count=$(copyq size 2>/dev/null)
copyq exit >/dev/null 2>&1
gone_copyq() { ! kill -0 "$copyq_pid" 2>/dev/null; }
poll 10 gone_copyq || kill -KILL $(tree_pids "$copyq_pid") 2>/dev/null
wait "$copyq_pid" 2>/dev/null
copyq_pid=

row() { printf '  %-46s %36s %36s\n' "$@"; }
figure() { [[ -n ${1:-} ]] && echo "$(mib "$1") / $(mib "$2") ($(mib "$3")) @$4" || echo "-"; }
echo "memory of the process tree, PSS / anonymous (RSS) @load average; backend: ${QT_QUICK_BACKEND:-as the app chooses}"
echo "  (history: Tessa Line $links links, CopyQ ${copyq_count:-?} items)"
row "" "Tessa Line" "CopyQ"
whats=(tray window history settings used8)
(( idle_openings )) && whats+=(idle60_mem used_late)
for what in "${whats[@]}"; do
    a=() c=()
    case $what in
    tray) label="tray only / idle" a=("${app_tray[@]}") c=("${copyq_tray[@]}") ;;
    window) label="panel / main window open" a=("${app_panel[@]}") c=("${copyq_window[@]}") ;;
    history) label="history window open" a=("${app_history[@]}") ;;
    settings) label="settings open" a=("${app_settings[@]}") ;;
    used8) label="after use, all closed, 8 s later" a=("${app_used8[@]}") c=("${copyq_used8[@]}") ;;
    idle60_mem) label="after use, all closed, 60 s idle" a=("${app_idle60_mem[@]}") c=("${copyq_idle60_mem[@]}") ;;
    used_late) label="after use and the idle openings, 10 s later" a=("${app_used_late[@]}") c=("${copyq_used_late[@]}") ;;
    esac
    row "$label" "$(figure "${a[@]}")" "$(figure "${c[@]}")"
done
echo "  (after use: Tessa Line's panel, history window $uses times and settings once;" \
    "CopyQ's main window shown and hidden $uses times)"
echo "a click on the tray icon to the window mapped, ms (Tessa Line's panel, CopyQ's main window):"
row "" "Tessa Line" "CopyQ"
row "first opening after the start" "$app_first" "$copyq_first"
row "later openings, median of $later" "$(median "${app_later[@]}")" "$(median "${copyq_later[@]}")"
if (( idle_openings )); then
    row "after use, 8 s idle, median of $idle_samples" "$(median "${app_idle8[@]}")" "$(median "${copyq_idle8[@]}")"
    row "after 60 s idle, median of $idle_samples" "$(median "${app_idle60[@]}")" "$(median "${copyq_idle60[@]}")"
fi
echo "  (later openings, Tessa Line: ${app_later[*]}; CopyQ: ${copyq_later[*]})"
if (( idle_openings )); then
    echo "  (after 8 s idle, Tessa Line: ${app_idle8[*]}; CopyQ: ${copyq_idle8[*]})"
    echo "  (after 60 s idle, Tessa Line: ${app_idle60[*]}; CopyQ: ${copyq_idle60[*]})"
    echo "  (load average at those, Tessa Line: ${app_load60[*]}; CopyQ: ${copyq_load60[*]})"
fi

if [[ -n $history_measure ]]; then
    echo
    "$history_measure" || exit 1
fi
