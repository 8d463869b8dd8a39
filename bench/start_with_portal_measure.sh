#!/usr/bin/env bash
# Start to tray icon with a desktop portal that answers only 4 s after it
# started (as at login, where it is often still starting), beside the same
# start with no portal on the bus, in the same desktop (run inside
# scripts/with-desktop): alternating, 7 starts each, the median and the
# range of each. Then, for the late portal, the time from the start to the
# hotkeys bound at the portal.
#   start_with_portal_measure.sh PATH-TO-TESSALINE PATH-TO-STAND-IN-PORTAL
set -uo pipefail
app=$1
portal=$2
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
. "$(dirname "$0")/bench_lib.sh"

runs=7
portal_pid=
bench_cleanup() {
    [[ -n $portal_pid ]] && kill -KILL "$portal_pid" 2>/dev/null
    cleanup
}
trap bench_cleanup EXIT

owned() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
bound() {
    gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop/control \
        -m example.tessaline.StandInPortal.Bound 2>/dev/null | grep -q "'open-pop-up': 'CTRL+ALT+p'"
}

seed_settings '"hotkeys.open-pop-up": "Ctrl+Alt+P"'
none=() late=() bound_after=()
for i in $(seq 1 "$runs"); do
    for kind in none late; do
        if [[ $kind == late ]]; then
            "$portal" --answer-after 4000 >"$log/portal.out" 2>&1 &
            portal_pid=$!
            poll 10 grep -q ready "$log/portal.out" || fail "the stand-in portal did not start"
        fi
        t0=$(now_us)
        start_app
        until find_icon; do sleep 0.005; done
        t1=$(now_us)
        if [[ $kind == late ]]; then
            late+=("$(ms "$t0" "$t1")")
            poll 15 bound || fail "the hotkeys never went to the portal"
            bound_after+=("$(ms "$t0" "$(now_us)")")
        else
            none+=("$(ms "$t0" "$t1")")
        fi
        stop_app
        if [[ -n $portal_pid ]]; then
            kill "$portal_pid" 2>/dev/null
            wait "$portal_pid" 2>/dev/null
            portal_pid=
            poll 5 sh -c "! gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner org.freedesktop.portal.Desktop | grep -q true"
        fi
    done
done
range() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 {a = $1} {b = $1} END {printf "%s–%s", a, b}'; }
echo "start to tray icon, median of $runs (range), ms:"
echo "  no portal on the bus:          $(median "${none[@]}") ($(range "${none[@]}"))"
echo "  a portal answering after 4 s:  $(median "${late[@]}") ($(range "${late[@]}"))"
echo "  ... hotkeys bound at the portal after: $(median "${bound_after[@]}") ($(range "${bound_after[@]}"))"
