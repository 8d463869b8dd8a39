#!/usr/bin/env bash
# Automatic shortening through KWin's data-control after copies of thousands
# of types (run inside scripts/with-desktop --kde): KWin cannot send such a
# copy to a client whole, and the route may end or go silent. Each run
# starts the app with automatic shortening on; each round a program copies
# TYPES types, and 9 s later a Wayland program copies a plain address; a
# round every 14 s. Printed: per run, how many of the addresses were read
# (sent to the service), and what the app said of its route.
#   kde_many_types_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-WAYLAND-OWNER [RUNS] [ROUNDS] [TYPES]
# Nothing here is a test: figures are printed.
set -uo pipefail
app=$1
fake=$2
owner_program=$3
runs=${4:-10}
rounds=${5:-5}
types=${6:-20000}
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
. "$(dirname "$0")/bench_lib.sh"

[[ $XDG_CURRENT_DESKTOP == KDE && -n ${WAYLAND_DISPLAY:-} ]] || fail "not a KDE Wayland session"

start_isgd_stand_in "$fake"
seed_settings '"autoShortIsActive": true'
until_second() { local left=$(($1 - SECONDS)); ((left > 0)) && sleep "$left"; }
total=0
for run in $(seq 1 "$runs"); do
    start_first "$app"
    said() { grep -qF "The clipboard goes through the compositor's data-control protocol." "$log/first.err"; }
    poll 10 said || fail "run $run: the clipboard does not go through data-control"
    sleep 2
    read=0
    for round in $(seq 1 "$rounds"); do
        started=$SECONDS
        spawn_logged owner "$owner_program" 0 "https://example.org/many-types/$run/$round" "$types"
        owner=$spawned
        poll 20 grep -qs copied "$log/owner.out" || echo "run $run round $round: the owner did not copy"
        until_second $((started + 9))
        address="https://example.org/measure/many-types/$run/$round"
        printf '%s' "$address" | wl-copy --type text/plain
        until_second $((started + 14))
        kill "$owner" 2>/dev/null
        wait "$owner" 2>/dev/null
    done
    sleep 3
    for n in $(seq 1 "$(request_count)"); do
        [[ $(requested_address "$n") == https://example.org/measure/many-types/$run/* ]] && read=$((read + 1))
    done
    ended=$(grep -cF "ended the data-control route" "$log/first.err")
    silent=$(grep -cF "stopped answering on the data-control route" "$log/first.err")
    back=$(grep -cF "The data-control route is back." "$log/first.err")
    printf 'run %2d: %d of %d addresses read; the route ended %d, went silent %d, came back %d times\n' \
        "$run" "$read" "$rounds" "$ended" "$silent" "$back"
    total=$((total + read))
    kill -TERM "$pid"
    poll 10 gone || kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    pid=
done
echo "in all: $total of $((runs * rounds)) addresses read"
