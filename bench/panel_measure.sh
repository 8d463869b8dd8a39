#!/usr/bin/env bash
# Measures the pop-up panel of the running app in a throwaway desktop (run
# inside scripts/with-desktop; bench/app_measure.sh calls it last): time from
# a click on the tray icon to the panel shown (mapped and viewable), for the
# first opening and the median of 10 later ones, each closed with Escape; and
# the idle RSS and PSS of a session that only ever showed its tray icon (and
# the app's own launch message), then again after the panel was opened and
# closed.
#
# Times are wall clock from just before `xdotool click` to the MapNotify of
# the panel's window read from xev (no polling; the pipe adds well under a
# millisecond). They include the run of xdotool itself, which is printed
# beside them (measured on a mouse move to where the pointer already is).
#   panel_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"

settle_seconds=5
later_openings=10

now_us() { echo "${EPOCHREALTIME/./}"; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b - a) / 1000}'; }

# kB of Rss and Pss of the main process, and how many processes it has.
memory() {
    read -r rss pss < <(awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} END {print r + 0, p + 0}' /proc/"$pid"/smaps_rollup)
    processes=$(( 1 + $(cat /proc/"$pid"/task/*/children 2>/dev/null | wc -w) ))
}
mib() { awk -v kb="$1" 'BEGIN {printf "%.1f MiB", kb / 1024}'; }


# Every top-level window mapped (there is no window manager), as the X server
# tells it, so no polling: line two of a MapNotify names the window.
coproc maps { stdbuf -oL xev -root -event substructure 2>/dev/null; }
xev_pid=$maps_PID
trap 'kill "$xev_pid" 2>/dev/null; cleanup' EXIT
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

# Clicks the icon and sets elapsed to the ms until a window mapped, and
# xdotool_ms to what an xdotool command of the same kind takes to run (it is
# part of elapsed).
open_panel() {
    local t0 t1
    xdotool mousemove --window "$icon" 11 11
    sleep 0.2
    drain_maps
    t0=$(now_us)
    xdotool mousemove --window "$icon" 11 11
    t1=$(now_us)
    xdotool_ms=$(ms "$t0" "$t1")
    t0=$(now_us)
    xdotool click 1
    wait_map || fail "no window showed"
    t1=$(now_us)
    elapsed=$(ms "$t0" "$t1")
    poll 5 find_panel || fail "the panel did not show"
    (( mapped == panel )) || fail "window $mapped showed, not the panel $panel"
}
close_panel() {
    xdotool key Escape
    poll 5 no_panel || fail "Escape did not close the panel"
    sleep 0.3
}

"$fake" "$log/requests" >"$log/port" 2>"$log/fake.err" &
fake_pid=$!
poll 5 test -s "$log/port" || fail "the stand-in service did not start"
export TESSALINE_ISGD_URL=http://127.0.0.1:$(cat "$log/port")
seed_settings
cat >"$shared_file" <<'JSON'
{
    "integrations": {"$json": [{"base": {"id": "is.gd", "integrationID": "is.gd"}, "type": "isgd"}]},
    "selected-domain.id": {"$json": "is.gd"}
}
JSON

start_first "$app"
wait_for_launch_message
sleep "$settle_seconds"
memory
tray_rss=$rss tray_pss=$pss tray_processes=$processes

open_panel
first_ms=$elapsed first_xdotool=$xdotool_ms
close_panel
times=() xdotools=()
for i in $(seq 1 "$later_openings"); do
    open_panel
    times+=("$elapsed") xdotools+=("$xdotool_ms")
    close_panel
done
sleep "$settle_seconds"
memory

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {printf "%.1f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2}'; }
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "panel, click on the tray icon to shown:"
echo "  first opening: $first_ms ms (of which xdotool's own run ~$first_xdotool ms)"
echo "  later openings, median of $later_openings: $(median "${times[@]}") ms" \
    "(min ${sorted[0]}, max ${sorted[later_openings - 1]}; of which xdotool's own run ~$(median "${xdotools[@]}") ms)"
echo "idle memory, main process, ${settle_seconds} s after settling (processes: $tray_processes, then $processes):"
printf '  %-36s RSS %10s  PSS %10s\n' "tray only, no window opened" "$(mib "$tray_rss")" "$(mib "$tray_pss")"
printf '  %-36s RSS %10s  PSS %10s\n' "after the panel opened and closed" "$(mib "$rss")" "$(mib "$pss")"

kill -TERM "$pid"
expect_clean_exit
