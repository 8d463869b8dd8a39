# Shared by the measuring scripts of bench/ (sourced after
# tests/e2e/e2e_lib.sh, inside scripts/with-desktop).

now_us() { echo "${EPOCHREALTIME/./}"; }
# Milliseconds from microsecond stamp $1 to $2.
ms() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b - a) / 1000}'; }
mib() { awk -v kb="$1" 'BEGIN {printf "%.1f MiB", kb / 1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {printf "%.1f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2}'; }

# Installs the Debian package $1 when its command $2 (default: $1) is
# missing; only for the comparisons, never part of scripts/setup.
install_missing() {
    command -v "${2:-$1}" >/dev/null && return 0
    echo "installing $1 for the measurement" >&2
    local sudo=
    [[ $(id -u) -ne 0 ]] && sudo=sudo
    install_it() { DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$1" >&2; }
    install_it "$1" || { $sudo apt-get update -qq >&2 && install_it "$1"; } || fail "could not install $1"
}

# The process $1 and all its descendants, one a line.
children() {
    if [[ -r /proc/$1/task/$1/children ]]; then
        cat /proc/"$1"/task/*/children 2>/dev/null
    else
        ps -o pid= --ppid "$1"
    fi
}
tree_pids() {
    local child
    echo "$1"
    for child in $(children "$1"); do tree_pids "$child"; done
}

# Memory of the process tree of $1 in kB: sets rss_main, pss_main (the
# process itself), rss_tree, pss_tree, anon_tree (its anonymous memory:
# heap and written pages, which no file holds; summed over the tree) and
# processes.
tree_memory() {
    local p rss pss anon
    rss_main=0 rss_tree=0 pss_main=0 pss_tree=0 anon_tree=0
    for p in $(tree_pids "$1"); do
        read -r rss pss anon < <(awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} /^Anonymous:/ {a = $2} END {print r + 0, p + 0, a + 0}' \
            /proc/"$p"/smaps_rollup 2>/dev/null)
        [[ $p == "$1" ]] && rss_main=$rss pss_main=$pss
        (( rss_tree += rss, pss_tree += pss, anon_tree += anon ))
    done
    processes=$(tree_pids "$1" | wc -l)
}

# Starts $app in the background (its errors in $log/first.err), sets $pid;
# stop_app ends it.
start_app() {
    "$app" 2>"$log/first.err" &
    pid=$!
}

stop_app() {
    kill "$pid" 2>/dev/null
    poll 10 gone || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}

# Writes a cloud store to $2 whose key "$4-history" holds $1 links on the
# preset host $4 (domain features $3), in the form the app writes.
seed_cloud_history() {
    mkdir -p "$(dirname "$2")"
    python3 - "$1" "$3" "$4" >"$2" <<'PY'
import json, random, sys, uuid
n, features, host = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
random.seed(42)
domain = {"displayName": host, "features": features, "id": host, "name": host, "serviceID": host}
start = 7.6e8  # seconds since 2001, late 2025
links = []
for i in range(n):
    slug = "x%05d" % i
    links.append({
        "date": start - i * 630.0 - random.random(),
        "destinationURL": "https://example.org/articles/2025/%d/a-reasonably-long-article-title-%d?utm_source=news" % (i % 97, i),
        "domain": domain,
        "id": str(uuid.UUID(int=random.getrandbits(128))).upper(),
        "shortURL": "https://%s/%s" % (host, slug),
        "slug": slug,
        "tags": [{"id": "T1", "name": "work"}] if i % 5 == 0 else [],
    })
value = {"history": links, "tags": [{"id": "T1", "name": "work"}]}
text = json.dumps(value, separators=(",", ":"), sort_keys=True)
print(json.dumps({host + "-history": {"$json": value}}, sort_keys=True, separators=(",", ":")))
sys.stderr.write("seeded %d links, %d bytes stored (%.0f a link)\n" % (n, len(text), len(text) / max(n, 1)))
PY
}

# The tray icon of process $1, of window class name $2 (a window of it
# re-parented into the tray): sets icon_x, icon_y to its middle on the root
# window.
tray_icon_of() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$1" --classname "$2" 2>/dev/null); do
        xwininfo -id "$w" -tree 2>/dev/null | grep -q 'Parent window id: .*(the root window)' && continue
        eval "$(xdotool getwindowgeometry --shell "$w")"
        icon_x=$(( X + WIDTH / 2 )) icon_y=$(( Y + HEIGHT / 2 ))
        return 0
    done
    return 1
}
# Clicks the icon through the coprocess "clicks" (bench/tray_click_measure,
# started by the script) and sets elapsed to the ms until the window matching $1
# (role:R or pid:N) mapped.
# A click within the double-click interval of the one before (400 ms in Qt)
# at the same place is a double click, which CopyQ's icon does not take as
# a click: clicks come at least 700 ms apart.
last_click_us=0
timed_click() {
    local wait_us=$(( last_click_us + 700000 - $(now_us) ))
    (( wait_us > 0 )) && sleep "$(awk -v us="$wait_us" 'BEGIN {printf "%.3f", us / 1e6}')"
    last_click_us=$(now_us)
    echo "click $icon_x $icon_y $1" >&"${clicks[1]}"
    read -r -t 15 -u "${clicks[0]}" elapsed || fail "the measuring program did not answer"
    [[ $elapsed =~ ^[0-9.]+$ ]] || fail "no window showed after a click on the tray icon ($elapsed)"
}
