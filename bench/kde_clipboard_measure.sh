#!/usr/bin/env bash
# The clipboard in a headless KDE Wayland session (run inside
# scripts/with-desktop --kde), where the app reaches Wayland programs'
# copies through KWin's data-control protocol:
#   - the two routes to a Wayland program's copy side by side
#     (bench/clipboard_route_measure): a read's time, the processes a read
#     starts, the memory the route adds to the process;
#   - hotkey to clipboard: a Wayland program's copy (wl-copy), quick-short
#     invoked through KDE's shortcut service as KWin does on the key, until a
#     Wayland program (wl-paste) pastes the short link; median of 10
#     (min-max). The invocation starts gdbus and each look starts wl-paste,
#     as the X11 figure of link_store_measure.sh starts xclip;
#   - the app's memory (RSS, anonymous) afterwards.
#   kde_clipboard_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-CLIPBOARD-ROUTE-MEASURE APP-ID
# Nothing here is a test: figures are printed.
set -uo pipefail
app=$1
fake=$2
routes=$3
id=$4
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
. "$(dirname "$0")/bench_lib.sh"

[[ ${XDG_CURRENT_DESKTOP:-} == KDE && -n ${WAYLAND_DISPLAY:-} ]] || fail "not a KDE Wayland session"

echo "== the two routes to a Wayland program's copy"
"$routes" 50 || fail "the route measure failed"
echo

wl_clipboard() { timeout 5 wl-paste --no-newline 2>/dev/null; }
is_short() { [[ $(wl_clipboard) == https://is.gd/e2e* ]]; }
spin_until() {
    local end=$((SECONDS + 20))
    until "$@"; do
        (( SECONDS < end )) || fail "gave up waiting for: $*"
    done
}

start_isgd_stand_in "$fake"
seed_settings '"hotkeys.quick-short": "Ctrl+Alt+K"'
start_app
spin_until find_icon
kga() { gdbus call --session -d org.kde.kglobalaccel -o /kglobalaccel -m "org.kde.KGlobalAccel.$1" "${@:2}"; }
component_of_app() { component=$(kga getComponent "$id" 2>/dev/null | sed -n "s/^(objectpath '\(.*\)',)$/\1/p"); [[ -n $component ]]; }
poll 10 component_of_app || fail "the app registered no shortcuts with KDE's service"
sleep 3

times=()
for i in $(seq 1 10); do
    address="https://example.org/measure/kde/$i"
    printf '%s' "$address" | wl-copy --type text/plain
    spin_until [ "$(wl_clipboard)" == "$address" ]
    sleep 0.2
    t0=$(now_us)
    gdbus call --session -d org.kde.kglobalaccel -o "$component" \
        -m org.kde.kglobalaccel.Component.invokeShortcut quick-short default >/dev/null
    spin_until is_short
    times+=("$(ms "$t0" "$(now_us)")")
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
requests_are 10 || fail "the service got $(request_count) requests for 10 hotkeys"
tree_memory "$pid"
echo "== hotkey to clipboard through data-control, median of 10 (min-max)"
printf '%8s ms (%s-%s); app afterwards: %s RSS, %s anonymous\n' "$(median "${times[@]}")" "${sorted[0]}" \
    "${sorted[9]}" "$(mib "$rss_main")" "$(mib "$anon_tree")"
stop_app
