#!/usr/bin/env bash
# The real app's memory at a start with a heavy user's history, in a
# throwaway desktop (run inside scripts/with-desktop). The cloud store holds
# N links of the TinyURL preset (default 100,000) in the form the app writes;
# the app is started (a) with no journal, (b) with 1,000 kept records that
# a process which ended left in its journal (each a new link) and (c), the
# start's join with what this machine last wrote ("join"): the file as
# seeded put back in place after (b), as a sync tool brings an older copy,
# so that it lacks the 1,000 links the app wrote at (b); R times each
# (default 3), in turn. From the start until it has settled (the tray
# icon shown, the journal taken in or the copy joined and the file holding
# its links, then the peak unchanged and the resident size steady for 5 s)
# the resident size is sampled every 5 ms. Per start: the peak (VmHWM),
# when the sampled peak came (ms after the start and after the tray icon),
# the resident size at the icon, and at the end RSS, anonymous memory and
# PSS (smaps_rollup).
#   start_memory_measure.sh PATH-TO-TESSALINE [N] [R]
# Nothing here is a test: figures are printed.
set -uo pipefail
app=$1
links=${2:-100000}
runs=${3:-3}
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
. "$(dirname "$0")/bench_lib.sh"

store_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Tessa Line/Tessa Line"
store_file="$store_dir/cloud-store.json"
key=tinyurl.com-history
journal_folder="${XDG_STATE_HOME:-$HOME/.local/state}/Tessa Line/journals"

mkdir -p "$config_dir"
cat >"$shared_file" <<'JSON'
{
    "integrations": {"$json": [{"base": {"id": "tinyurl.com", "integrationID": "tinyurl.com"}, "type": "tinyurl"}]},
    "selected-domain.id": {"$json": "tinyurl.com"}
}
JSON
seed_settings '"autoShortIsActive": false'
seed_cloud_history "$links" "$log/seeded.json" 2 tinyurl.com
mkdir -p "$store_dir"

# The journal of a process that ended on another boot, with $1 new links
# of the preset, as its store wrote them down.
leave_journal() {
    python3 - "$store_file" "$journal_folder" "$key" "$1" <<'PY'
import copy, hashlib, json, os, sys, time
path, folder, key, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with open(path) as f:
    first = json.load(f)[key]["$json"]["history"][0]
os.makedirs(folder, mode=0o700, exist_ok=True)
base = os.path.basename(path) + "-" + hashlib.sha256(os.path.abspath(path).encode()).hexdigest()[:16]
writer = "000000000000-1-1-1"
now = int(time.time() * 1000)
journal = os.path.join(folder, "%s.%s.tessaline-pending" % (base, writer))
with open(os.open(journal, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
    for i in range(count):
        link = copy.deepcopy(first)
        link["id"] = "kept-%d" % i
        link["slug"] = "kept%d" % i
        link["shortURL"] = "https://tinyurl.com/kept%d" % i
        link["date"] = first["date"] + 1 + i
        entry = {"kind": "service-history", "change": {"links": [link]}, "at": now, "by": writer, "n": i + 1}
        out.write(json.dumps({key: entry}, separators=(",", ":")) + "\n")
PY
}

# Whether the journal left above is still there: a build may keep a journal
# of its own for the changes it took over until the file holds them.
journal_left() { compgen -G "$journal_folder/*.000000000000-1-1-1.tessaline-pending" >/dev/null; }
# Whether the store file holds the last kept link.
file_holds_kept() { grep -q "kept$(( $1 - 1 ))\"" "$store_file" 2>/dev/null; }

# Samples VmRSS and VmHWM of $1 every 5 ms into $2 ("ms rss hwm", kB),
# until the file $3 appears or the process is gone.
sample() {
    python3 - "$1" "$2" "$3" <<'PY'
import os, sys, time
pid, out, stop = sys.argv[1], sys.argv[2], sys.argv[3]
t0 = time.monotonic()
with open(out, "w") as f:
    while not os.path.exists(stop):
        try:
            with open("/proc/%s/status" % pid) as s:
                fields = dict(line.split(":", 1) for line in s if line.startswith(("VmRSS", "VmHWM")))
        except OSError:
            break
        f.write("%d %s %s\n" % ((time.monotonic() - t0) * 1000, fields["VmRSS"].split()[0], fields["VmHWM"].split()[0]))
        f.flush()
        time.sleep(0.005)
PY
}

# Whether the samples in $1 show the peak unchanged and the resident size
# within 2 MiB for the last 5 s.
steady() {
    awk 'NR > 1 { t[NR] = $1; r[NR] = $2; h[NR] = $3 }
        END {
            if (NR < 3 || t[NR] - t[2] < 5000) exit 1
            lo = r[NR]; hi = r[NR]
            for (i = NR; i >= 2 && t[NR] - t[i] <= 5000; --i) {
                if (h[i] != h[NR]) exit 1
                if (r[i] < lo) lo = r[i]
                if (r[i] > hi) hi = r[i]
            }
            exit (hi - lo < 2048 ? 0 : 1)
        }' "$1"
}

rollup() { awk -v f="$2" '$1 == f ":" {print $2}' /proc/"$1"/smaps_rollup; }
status_kb() { awk -v f="$2" '$1 == f ":" {print $2}' /proc/"$1"/status; }

rows=()
round=0
# Whether the copy of what this machine last wrote is kept.
copy_kept() { compgen -G "$journal_folder/*.last-written" >/dev/null; }

for run in $(seq 1 "$runs"); do
    for kept in 0 1000 join; do
        if [[ $kept == join ]]; then
            # What the start before wrote stays this machine's last write.
            copy_kept || { echo "run $run: no copy of what was last written: no join measured" >&2; continue; }
        else
            rm -rf "$journal_folder"
        fi
        cp "$log/seeded.json" "$store_file"
        [[ $kept == 1000 ]] && leave_journal "$kept"
        samples=$log/samples-$round
        stop=$log/stop-$round
        : >"$samples"
        start_app
        sample "$pid" "$samples" "$stop" &
        sampler=$!
        t0=$(now_us)
        poll 60 find_icon || fail "no tray icon appeared"
        icon_ms=$(ms "$t0" "$(now_us)")
        if [[ $kept == 1000 ]]; then
            poll 300 eval '! journal_left' || fail "the journal was not taken in"
            poll 300 file_holds_kept "$kept" || fail "the file does not hold the kept links"
        elif [[ $kept == join ]]; then
            poll 300 file_holds_kept 1000 || fail "the file does not hold the links last written"
        fi
        poll 300 steady "$samples" || fail "the app did not settle"
        hwm=$(status_kb "$pid" VmHWM) rss=$(status_kb "$pid" VmRSS)
        anon=$(rollup "$pid" Anonymous) pss=$(rollup "$pid" Pss)
        touch "$stop"
        wait "$sampler"
        # When the sampled peak came, and the resident size at the icon.
        read -r peak_at at_icon < <(awk -v icon="$icon_ms" '
            $2 > best { best = $2; at = $1 }
            $1 <= icon { rss_icon = $2 }
            END { printf "%d %d\n", at, rss_icon }' "$samples")
        rows+=("$(printf '%-5s %4s | %10s | %7s ms (%+7s ms from icon) | %10s | %10s | %10s | %10s' \
            "$kept" "$run" "$(mib "$hwm")" "$peak_at" "$(( peak_at - ${icon_ms%.*} ))" "$(mib "$at_icon")" \
            "$(mib "$rss")" "$(mib "$anon")" "$(mib "$pss")")")
        stop_app
        (( round++ ))
    done
done

echo "a start at $links links, sampled every 5 ms until settled"
echo "kept  run  | peak VmHWM | sampled peak came at                  | RSS at icon | then RSS  | anonymous  | PSS"
printf '%s\n' "${rows[@]}"
