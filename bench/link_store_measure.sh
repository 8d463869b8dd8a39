#!/usr/bin/env bash
# A heavy user's new link in the real app, in a throwaway desktop (run inside
# scripts/with-desktop). The TinyURL preset points at the local stand-in; for
# each size (no links, then each N given) its stored history in the cloud
# store is seeded with N links in the form the app writes, the app is
# started, and:
#   - hotkey to clipboard: 10 addresses shortened by the quick-short hotkey,
#     one after the other; median (min-max), and the links stored afterwards;
#   - a burst: 10 more, one every 200 ms (or as soon as the last is on the
#     clipboard, if later). Meanwhile the clipboard is read again and again:
#     the app answers those reads on its GUI thread, so the longest read
#     beyond the idle one is how late its event loop ran ("lateness"). The
#     file's replacements are counted until 5 s after the burst, and the
#     links stored then;
#   - the panel opened by a click on the tray icon right after the hotkey:
#     from the click to the panel's map, timed inside one process
#     (bench/tray_click_measure, as windows_measure.sh does), median of 5;
#   - at the largest size, the first link after a start that finds 0, 100
#     and 1,000 changes kept by a process killed before its store held
#     them (in the journal an older build kept beside the store, which
#     every build takes in): from the hotkey, pressed as soon as the tray
#     icon shows, to the link on the clipboard.
#   - at the largest size, the quit (SIGTERM until the process is gone)
#     1, 2 and 5 s after the tray icon shows, with 40 journals of ended
#     processes (25 links each) to take in.
# With NO_JOURNAL=1 no journal can be written (the state and the cache
# folders' journal folders are open to others), so that each link is in
# the file before it reaches the clipboard. With HOTKEY_ONLY=1 only the
# hotkey to clipboard is measured (several runs of two builds fit in the
# same load).
#   link_store_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-TRAY-CLICK-MEASURE [N...]
# Defaults: 10000 100000. Nothing here is a test: figures are printed.
set -uo pipefail
app=$1
fake=$2
clicker=$3
shift 3
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(10000 100000)
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
. "$(dirname "$0")/bench_lib.sh"

store_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Tessa Line/Tessa Line"
store_file="$store_dir/cloud-store.json"
key=tinyurl.com-history

clicker_pid=
bench_cleanup() {
    [[ -n $clicker_pid ]] && kill "$clicker_pid" 2>/dev/null
    cleanup
}
trap bench_cleanup EXIT
coproc clicks { "$clicker"; }
clicker_pid=$clicks_PID

# Runs `$@` until it succeeds, as often as it can, for at most 20 s.
spin_until() {
    local end=$((SECONDS + 20))
    until "$@"; do
        (( SECONDS < end )) || fail "gave up waiting for: $*"
        sleep 0.001
    done
}

start_stand_in "$fake"
export TESSALINE_TINYURL_URL=http://127.0.0.1:$port
mkdir -p "$config_dir"
cat >"$shared_file" <<'JSON'
{
    "integrations": {"$json": [{"base": {"id": "tinyurl.com", "integrationID": "tinyurl.com"}, "type": "tinyurl"}]},
    "selected-domain.id": {"$json": "tinyurl.com"}
}
JSON
seed_settings '"hotkeys.quick-short": "Ctrl+Alt+K", "hotkeys.toggle-auto-short": "Ctrl+Alt+J", "autoShortIsActive": false'

state_journals="${XDG_STATE_HOME:-$HOME/.local/state}/Tessa Line/journals"
cache_journals="${XDG_CACHE_HOME:-$HOME/.cache}/Tessa Line/journals"
if [[ ${NO_JOURNAL:-0} == 1 ]]; then
    # Refused whoever runs this (root too): others can change them.
    mkdir -p "$state_journals" "$cache_journals"
    chmod 0777 "$state_journals" "$cache_journals"
fi

# The cloud store with $1 links of the preset, newest first, one a
# day-spread apart over about two years.
seed_history() { seed_cloud_history "$1" "$store_file" 2 tinyurl.com; }

stored_links() {
    python3 - "$store_file" "$key" <<'PY'
import json, sys
try:
    with open(sys.argv[1]) as f:
        print(len(json.load(f)[sys.argv[2]]["$json"]["history"]))
except Exception as e:
    print("unreadable (%s)" % e)
PY
}

is_short() { [[ $(clipboard) == https://tinyurl.com/e2e* ]]; }
# Puts address $1 on the clipboard and waits until it is there.
put_address() {
    copy "$1"
    poll 5 clipboard_is "$1" || fail "could not put $1 on the clipboard"
}

# Reads the clipboard until the file $1 appears, from one X client of its
# own (no process started per read); prints each read's time in ms, one a
# line.
probe_reads() {
    python3 - "$1" <<'PY'
import ctypes, ctypes.util, os, sys, time
from ctypes import c_char_p, c_int, c_uint, c_ulong, c_void_p
stop = sys.argv[1]
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = c_void_p
x.XOpenDisplay.argtypes = [c_char_p]
x.XDefaultRootWindow.restype = c_ulong
x.XDefaultRootWindow.argtypes = [c_void_p]
x.XCreateSimpleWindow.restype = c_ulong
x.XCreateSimpleWindow.argtypes = [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_uint, c_ulong, c_ulong]
x.XInternAtom.restype = c_ulong
x.XInternAtom.argtypes = [c_void_p, c_char_p, c_int]
x.XConvertSelection.argtypes = [c_void_p, c_ulong, c_ulong, c_ulong, c_ulong, c_ulong]
x.XDeleteProperty.argtypes = [c_void_p, c_ulong, c_ulong]
x.XFlush.argtypes = [c_void_p]
x.XNextEvent.argtypes = [c_void_p, c_void_p]
display = x.XOpenDisplay(None)
window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
clipboard = x.XInternAtom(display, b"CLIPBOARD", 0)
utf8 = x.XInternAtom(display, b"UTF8_STRING", 0)
prop = x.XInternAtom(display, b"TESSALINE_PROBE", 0)
event = ctypes.create_string_buffer(256)
SELECTION_NOTIFY = 31
while not os.path.exists(stop):
    t0 = time.monotonic()
    x.XConvertSelection(display, clipboard, utf8, prop, window, 0)
    x.XFlush(display)
    while True:
        x.XNextEvent(display, event)
        if int.from_bytes(event.raw[0:4], "little") == SELECTION_NOTIFY:
            break
    print("%.1f" % ((time.monotonic() - t0) * 1000), flush=True)
    x.XDeleteProperty(display, window, prop)
    time.sleep(0.002)
PY
}

# Counts the replacements of the store file (a new inode each) until the
# file $1 appears.
count_writes() {
    python3 - "$store_file" "$1" <<'PY'
import os, sys, time
path, stop = sys.argv[1], sys.argv[2]
def inode():
    try:
        return os.stat(path).st_ino
    except OSError:
        return None
last, count = inode(), 0
while not os.path.exists(stop):
    now = inode()
    if now is not None and now != last:
        count += 1
    last = now
    time.sleep(0.001)
print(count)
PY
}

max_of() { printf '%s\n' "$@" | sort -n | tail -1; }

rows=()
burst_rows=()
panel_rows=()
round=0
for n in 0 "${sizes[@]}"; do
    # Each size a machine of its own: the copy of what the last one wrote
    # would be joined with the file seeded now.
    rm -f "$state_journals"/*.last-written
    if (( n == 0 )); then rm -f "$store_file"; else seed_history "$n"; fi
    start_app
    spin_until find_icon
    tray_icon_of "$pid" tessaline || fail "no tray icon of the app"
    # The history is read after the icon shows; a shortening waits for it.
    sleep 5

    # Hotkey to clipboard, one link after the other.
    times=()
    for i in $(seq 1 10); do
        put_address "https://example.org/measure/$n/$i"
        sleep 0.2
        t0=$(now_us)
        xdotool key ctrl+alt+k
        spin_until is_short
        times+=("$(ms "$t0" "$(now_us)")")
    done
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    sleep 3
    rows+=("$(printf '%-8s | %8s ms (%s-%s) | %s' "$n" "$(median "${times[@]}")" "${sorted[0]}" "${sorted[9]}" \
        "$(stored_links)")")
    if [[ ${HOTKEY_ONLY:-0} == 1 ]]; then
        echo "  $n links, hotkey to clipboard (ms): ${times[*]}"
        stop_app
        continue
    fi

    # The burst, with the clipboard read all along.
    idle_stop=$log/idle-stop-$round
    probe_reads "$idle_stop" >"$log/idle-$round" &
    idle_probe=$!
    sleep 2
    idle_reads() { [[ $(wc -l <"$log/idle-$round") -ge 20 ]]; }
    poll 20 idle_reads || fail "the clipboard reads did not start"
    touch "$idle_stop"
    wait "$idle_probe"
    stop=$log/stop-$round
    probe_reads "$stop" >"$log/probe-$round" &
    probe=$!
    count_writes "$stop" >"$log/writes-$round" &
    counter=$!
    burst_start=$(now_us)
    for i in $(seq 1 10); do
        slot=$(now_us)
        put_address "https://example.org/burst/$n/$i"
        xdotool key ctrl+alt+k
        poll 20 is_short || fail "burst link $i did not reach the clipboard"
        left=$(awk -v a="$slot" -v b="$(now_us)" 'BEGIN {d = 0.2 - (b - a) / 1e6; print (d > 0 ? d : 0)}')
        sleep "$left"
    done
    burst_ms=$(ms "$burst_start" "$(now_us)")
    sleep 5
    touch "$stop"
    wait "$probe" "$counter"
    idle=$(median $(cat "$log/idle-$round"))
    longest=$(max_of $(cat "$log/probe-$round"))
    late=$(awk -v a="$longest" -v b="$idle" 'BEGIN {printf "%.1f", a - b}')
    burst_rows+=("$(printf '%-8s | %7s ms | %6s ms (read: idle %s, longest %s ms) | %6s | %s' "$n" "$burst_ms" "$late" \
        "$idle" "$longest" "$(cat "$log/writes-$round")" "$(stored_links)")")

    # The panel right after the hotkey; a first opening loads the windows.
    xdotool mousemove --window "$icon" 11 11 click 1
    poll 10 panel_has_focus || fail "the panel did not open"
    xdotool key Escape
    poll 5 no_panel || fail "Escape did not close the panel"
    opens=()
    for i in $(seq 1 5); do
        put_address "https://example.org/panel/$n/$i"
        sleep 0.3
        xdotool key ctrl+alt+k
        timed_click role:panel
        opens+=("$elapsed")
        poll 10 is_short || fail "the link made with the panel open did not reach the clipboard"
        sleep 0.5
        xdotool key Escape
        poll 5 no_panel || fail "Escape did not close the panel"
        sleep 0.5
    done
    sorted=($(printf '%s\n' "${opens[@]}" | sort -n))
    panel_rows+=("$(printf '%-8s | %8s ms (%s-%s)' "$n" "$(median "${opens[@]}")" "${sorted[0]}" "${sorted[4]}")")

    stop_app
    (( round++ ))
done

# $1 new links of the preset in the journal an older build kept beside the
# store, as a killed process leaves them.
kept_records() {
    python3 - "$store_file" "$key" "$1" <<'PY'
import copy, json, sys, time
path, key, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(path) as f:
    first = json.load(f)[key]["$json"]["history"][0]
now = int(time.time() * 1000)
with open(path + ".tessaline-pending", "w") as out:
    for i in range(count):
        link = copy.deepcopy(first)
        link["id"] = "kept-%d" % i
        link["slug"] = "kept%d" % i
        link["shortURL"] = "https://tinyurl.com/kept%d" % i
        entry = {"kind": "service-history", "change": {"links": [link]}, "at": now}
        out.write(json.dumps({key: entry}, separators=(",", ":")) + "\n")
PY
}

largest=${sizes[-1]}
first_rows=()
kept_counts=(0 100 1000)
[[ ${HOTKEY_ONLY:-0} == 1 ]] && kept_counts=()
for kept in "${kept_counts[@]}"; do
    [[ ${NO_JOURNAL:-0} == 1 ]] || rm -rf "$state_journals"
    seed_history "$largest"
    kept_records "$kept"
    put_address "https://example.org/first/$kept"
    start_app
    spin_until find_icon
    t0=$(now_us)
    xdotool key ctrl+alt+k
    poll 600 is_short || fail "the first link after a start with $kept kept changes did not reach the clipboard"
    took=$(ms "$t0" "$(now_us)")
    # The file is written in the background: counted once it holds them all, or after 60 s.
    holds_all() { [[ $(stored_links) == $(( largest + kept + 1 )) ]]; }
    poll 60 holds_all
    first_rows+=("$(printf '%-6s | %8s ms | %s' "$kept" "$took" "$(stored_links)")")
    stop_app
done

# $1 journals of processes that ended on another boot, 25 new links each,
# as their stores wrote them down.
ended_journals() {
    mkdir -p "$state_journals"
    chmod 0700 "$state_journals"
    python3 - "$store_file" "$key" "$1" "$state_journals" <<'PY'
import copy, hashlib, json, os, sys, time
path, key, count, folder = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
with open(path) as f:
    first = json.load(f)[key]["$json"]["history"][0]
base = os.path.basename(path) + "-" + hashlib.sha256(os.path.abspath(path).encode()).hexdigest()[:16]
now = int(time.time() * 1000)
for j in range(count):
    writer = "000000000000-%d-1-1" % (j + 1)
    name = os.path.join(folder, "%s.%s.tessaline-pending" % (base, writer))
    with open(name, "w") as out:
        for r in range(25):
            link = copy.deepcopy(first)
            link["id"] = link["slug"] = "ended%d-%d" % (j, r)
            link["shortURL"] = "https://tinyurl.com/ended%d-%d" % (j, r)
            entry = {"kind": "service-history", "change": {"links": [link]}, "at": now, "by": writer, "n": r + 1}
            out.write(json.dumps({key: entry}, separators=(",", ":")) + "\n")
    os.chmod(name, 0o600)
PY
}

quit_rows=()
if [[ ${NO_JOURNAL:-0} != 1 && ${HOTKEY_ONLY:-0} != 1 ]]; then
    for after in 1 2 5; do
        rm -rf "$state_journals"
        seed_history "$largest"
        ended_journals 40
        start_app
        spin_until find_icon
        sleep "$after"
        t0=$(now_us)
        kill -TERM "$pid"
        spin_until gone
        took=$(ms "$t0" "$(now_us)")
        wait "$pid" 2>/dev/null
        pid=
        quit_rows+=("$(printf '%-4s s | %8s ms | %s' "$after" "$took" \
            "$(ls "$state_journals" 2>/dev/null | grep -c '^cloud-store.json-.*\.000000000000-' )")")
    done
fi

echo "links    | hotkey to clipboard, median of 10 (min-max) | stored afterwards"
printf '%s\n' "${rows[@]}"
[[ ${HOTKEY_ONLY:-0} == 1 ]] && exit 0
echo
echo "links    | burst of 10 took | event loop lateness | file writes | stored afterwards"
printf '%s\n' "${burst_rows[@]}"
echo
echo "links    | panel after a hotkey, median of 5 (min-max)"
printf '%s\n' "${panel_rows[@]}"
echo
echo "kept changes at $largest links | first link after the start (hotkey to clipboard) | stored afterwards"
printf '%s\n' "${first_rows[@]}"
if [[ ${#quit_rows[@]} -gt 0 ]]; then
    echo
    echo "quit after the icon, $largest links, 40 ended journals | SIGTERM to exit | ended journals left to the next start"
    printf '%s\n' "${quit_rows[@]}"
fi
