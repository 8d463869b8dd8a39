#!/usr/bin/env bash
# Two builds of the app measured alike, their runs interleaved (A B, then
# B A, ...) so that a machine's changing load weighs on both; each run in a
# throwaway desktop of its own (scripts/with-desktop), at N links stored:
#   hotkey   bench/link_store_measure.sh, HOTKEY_ONLY=1: hotkey to clipboard,
#            10 links at 0 and at N links
#   start    bench/start_memory_measure.sh, one start with no journal, one
#            with 1,000 kept records and one joining what was last written:
#            peak (VmHWM), then anonymous and PSS
#   windows  bench/windows_measure.sh, LINKS=N, IDLE_OPENINGS=0: memory with
#            the tray only and after the panel, the history window and the
#            settings were opened and every window closed, beside CopyQ's in
#            the same run
#   join     bench/join_measure N 1: a store file apart from ours renamed in
#            (no desktop)
# Each run's output is kept in OUT (default a new folder under /tmp); then
# the medians over the runs, with the lowest and highest, are printed.
#   ab_measure.sh A-BUILD B-BUILD [ROUNDS] [N] [MEASURE...]
# A-BUILD and B-BUILD are build trees with tessaline, e2e_fake_shortener,
# tray_click_measure and join_measure built. Defaults: 3 rounds, 100000
# links, every measure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
a=$(cd "$1" && pwd)
b=$(cd "$2" && pwd)
rounds=${3:-3}
links=${4:-100000}
shift $(( $# < 4 ? $# : 4 ))
measures=("$@")
[[ ${#measures[@]} -eq 0 ]] && measures=(hotkey start windows join)
out=${OUT:-$(mktemp -d /tmp/ab_measure.XXXXXX)}
mkdir -p "$out"
echo "A: $a"
echo "B: $b"
echo "runs kept in $out"

run() {
    local measure=$1 build=$2 file=$3
    case $measure in
    hotkey)
        HOTKEY_ONLY=1 "$root/scripts/with-desktop" "$here/link_store_measure.sh" "$build/Tessa_Line/tessaline" \
            "$build/tests/e2e/e2e_fake_shortener" "$build/bench/tray_click_measure" "$links" ;;
    start)
        "$root/scripts/with-desktop" "$here/start_memory_measure.sh" "$build/Tessa_Line/tessaline" "$links" 1 ;;
    windows)
        LINKS=$links IDLE_OPENINGS=0 "$root/scripts/with-desktop" "$here/windows_measure.sh" \
            "$build/Tessa_Line/tessaline" "$build/tests/e2e/e2e_fake_shortener" "$build/bench/tray_click_measure" ;;
    join)
        "$build/bench/join_measure" "$links" 1 ;;
    esac >"$file" 2>&1 || echo "FAILED: $file" >&2
}

for measure in "${measures[@]}"; do
    for r in $(seq 1 "$rounds"); do
        order=(A B)
        (( r % 2 == 0 )) && order=(B A)
        for side in "${order[@]}"; do
            build=$a
            [[ $side == B ]] && build=$b
            echo "$measure, round $r, $side" >&2
            run "$measure" "$build" "$out/$measure-$side-$r.txt"
        done
    done
done

python3 - "$out" "$links" <<'PY'
import glob, os, re, statistics, sys
out, links = sys.argv[1], sys.argv[2]

def mib(text):
    return float(text.split()[0])

def figures(measure, side):
    rows = {}
    for path in sorted(glob.glob(os.path.join(out, "%s-%s-*.txt" % (measure, side)))):
        text = open(path).read()
        def add(name, value):
            rows.setdefault(name, []).append(value)
        if measure == "hotkey":
            for n, times in re.findall(r"^  (\d+) links, hotkey to clipboard \(ms\): (.*)$", text, re.M):
                for t in times.split():
                    add("hotkey to clipboard, %s links (ms)" % n, float(t))
        elif measure == "start":
            for line in text.splitlines():
                m = re.match(r"^(\d+|join)\s+\d+\s+\|(.*)$", line)
                if not m:
                    continue
                cells = [c.strip() for c in m.group(2).split("|")]
                kept = m.group(1) if m.group(1) == "join" else m.group(1) + " kept"
                add("start, %s: peak VmHWM (MiB)" % kept, mib(cells[0]))
                add("start, %s: then anonymous (MiB)" % kept, mib(cells[-2]))
                add("start, %s: then PSS (MiB)" % kept, mib(cells[-1]))
        elif measure == "windows":
            for label, name in (("tray only / idle", "tray only"), ("after use, all closed, 8 s later", "all closed")):
                m = re.search(re.escape(label) + r"\s+([\d.]+) MiB / ([\d.]+) MiB \(([\d.]+) MiB\)\s+([\d.]+) MiB / ([\d.]+) MiB \(([\d.]+) MiB\)", text)
                if m:
                    add("windows, %s: PSS (MiB)" % name, float(m.group(1)))
                    add("windows, %s: anonymous (MiB)" % name, float(m.group(2)))
                    add("CopyQ, %s: PSS (MiB)" % name, float(m.group(4)))
                    add("CopyQ, %s: anonymous (MiB)" % name, float(m.group(5)))
        elif measure == "join":
            m = re.search(r"shown\s+after\s+(\d+) ms \| app thread CPU\s+([\d.]+) ms, longest stall\s+([\d.]+) ms \| file holds both\s+after\s+(\d+) ms", text)
            if m:
                add("join: both links shown (ms)", float(m.group(1)))
                add("join: app thread CPU (ms)", float(m.group(2)))
                add("join: app thread longest stall (ms)", float(m.group(3)))
                add("join: file holds both (ms)", float(m.group(4)))
    return rows

def cell(values):
    if not values:
        return "-"
    return "%.1f (%.1f-%.1f, n=%d)" % (statistics.median(values), min(values), max(values), len(values))

print("\nmedian (lowest-highest, samples) at %s links" % links)
print("%-44s | %-28s | %-28s" % ("", "A", "B"))
for measure in ("hotkey", "start", "windows", "join"):
    fa, fb = figures(measure, "A"), figures(measure, "B")
    for name in sorted(set(fa) | set(fb), key=lambda k: (k.startswith("CopyQ"), k)):
        print("%-44s | %-28s | %-28s" % (name, cell(fa.get(name, [])), cell(fb.get(name, []))))
PY
