#!/usr/bin/env bash
# A heavy user of the link service in the real app, in a throwaway desktop
# (run inside scripts/with-desktop): for each size (no links, then each N
# given) the link service's cached history in the shared settings suite
# ("service.tessaline.history", with its domains and tags) is seeded with N
# links in the form the app writes, and the time from start to tray icon is
# measured, best of three starts.
#   service_history_measure.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER [N...]
# Default: 10000. Nothing here is a test: figures are printed.
set -uo pipefail
app=$1
fake=$2
shift 2
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(10000)
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
. "$(dirname "$0")/bench_lib.sh"

now_ms() { date +%s%3N; }

# The shared settings as seeded, before any history: every start begins from
# them, since a start without an account clears the cached history.
start_isgd_stand_in "$fake"
seed_settings '"autoShortIsActive": false'
plain_shared=$log/shared-plain.json
cp "$shared_file" "$plain_shared"

# The shared settings with $1 links of the link service, newest first, one a
# day-spread apart over about two years, every fifth tagged.
seeded_shared=$log/shared-seeded.json
seed_history() {
    python3 - "$1" "$plain_shared" >"$seeded_shared" <<'PY'
import json, random, sys, uuid
n = int(sys.argv[1])
with open(sys.argv[2]) as f:
    shared = json.load(f)
random.seed(42)
def domain(id, name):
    return {"features": 15, "id": id, "name": name, "serviceID": "tessaline"}
default = domain("", "tslne.tessaline.example")
custom = [domain("D%d" % i, "go%d.example.com" % i) for i in range(3)]
tags = [{"id": "T%d" % i, "name": "tag %d" % i} for i in range(20)]
start = 7.6e8  # seconds since 2001, late 2025
links = []
for i in range(n):
    slug = "x%05d" % i
    d = default if i % 4 else custom[i % 3]
    links.append({
        "clickCount": i % 300,
        "date": start - i * 630.0 - random.random(),
        "destinationURL": "https://example.org/articles/2025/%d/a-reasonably-long-article-title-%d?utm_source=news" % (i % 97, i),
        "domain": d,
        "id": str(uuid.UUID(int=random.getrandbits(128))).upper(),
        "shortURL": "https://%s/%s" % (d["name"], slug),
        "slug": slug,
        "tags": [tags[i % 20]] if i % 5 == 0 else [],
        "title": "A reasonably long article title %d" % i,
    })
shared["service.tessaline.history"] = {"$json": links}
shared["service.tessaline.domains"] = {"$json": [default] + custom}
shared["service.tessaline.tags"] = {"$json": tags}
print(json.dumps(shared, sort_keys=True, separators=(",", ":")))
text = json.dumps(links, separators=(",", ":"), sort_keys=True)
sys.stderr.write("seeded %d links, %d bytes stored (%.0f a link)\n" % (n, len(text), len(text) / max(n, 1)))
PY
}

rows=()
for n in 0 "${sizes[@]}"; do
    if (( n == 0 )); then cp "$plain_shared" "$seeded_shared"; else seed_history "$n"; fi
    best=
    times=()
    for run in 1 2 3; do
        cp "$seeded_shared" "$shared_file"
        t0=$(now_ms)
        start_app
        until find_icon; do sleep 0.002; done
        took=$(( $(now_ms) - t0 ))
        times+=("$took")
        [[ -z $best || $took -lt $best ]] && best=$took
        sleep 1
        stop_app
    done
    rows+=("$(printf '%-8s | %6s ms | %s' "$n" "$best" "${times[*]}")")
done

echo "links    | start to tray (best) | the three starts (ms)"
printf '%s\n' "${rows[@]}"
