#!/usr/bin/env python3
# What the sync simulation's run folder tells of each tag lost and each
# deletion undone: for the link, every file version (a change an app made,
# a copy the sync tool landed) that showed it otherwise than the one before
# on that machine, with its tags, the change its tags hold (process:place at
# time) and what the version's writes record holds of the processes
# involved; for the legacy links (deletions undone at the end or for a
# while), each version whose count of them or of their recorded removals
# moved.
#   sync_trace.py RUN-FOLDER
import datetime, json, os, re, sys

run = sys.argv[1]
log = open(os.path.join(run, "sync/log")).read().splitlines()
start = float(re.search(r"started at ([\d.]+)", log[0]).group(1)) if log and "started at" in log[0] else None


def clock(seconds):
    if start is None:
        return "%.1f" % seconds
    return datetime.datetime.utcfromtimestamp(start + seconds).strftime("%H:%M:%S.%f")[:-5]


def wall(ms):
    return datetime.datetime.utcfromtimestamp(ms / 1000).strftime("%H:%M:%S.%f")[:-3]


machines = {}
for folder in sorted(os.listdir(run)):
    if re.fullmatch(r"m\d", folder):
        for line in open(os.path.join(run, folder, "app.log"), errors="replace"):
            found = re.match(r"(\S+) (started \(pid (\d+)\)|signed in|ended by \S+)", line)
            if found and found.group(3):
                machines[found.group(3)] = folder[1:]


def who(pid):
    return "m%s/%s" % (machines.get(pid, "?"), pid)


versions = {}
for line in open(os.path.join(run, "sync/versions")):
    v = json.loads(line)
    versions[v["d"]] = v
events = []  # (seconds, machine, digest, what)
for line in log:
    found = re.match(r"\s*([\d.]+) changed on (\d) (\w+)", line)
    if found:
        events.append((float(found.group(1)), found.group(2), found.group(3), "changed there"))
        continue
    found = re.match(r"\s*([\d.]+) landed on (\d) (\w+) from (\d) \(copy (\d+)(, older)?", line)
    if found:
        events.append((float(found.group(1)), found.group(2), found.group(3),
                       "copy %s from %s landed%s" % (found.group(5), found.group(4), " (older)" if found.group(6) else "")))
# A change seen on a machine is logged once per other machine: once is enough.
events = [e for i, e in enumerate(events) if i == 0 or e != events[i - 1]]


def trace_link(short, tag):
    shown = {}
    pids = set()
    for _, _, digest, _ in events:
        stamp = versions.get(digest, {}).get("links", {}).get(short, [[], None])[1]
        if stamp:
            pids.add(stamp.split(":")[0])
    for seconds, machine, digest, what in events:
        v = versions.get(digest)
        if v is None:
            continue
        tags, stamp = v["links"].get(short, [[], None])
        if shown.get(machine) == (tuple(tags), stamp):
            continue
        shown[machine] = (tuple(tags), stamp)
        if stamp:
            pid, rest = stamp.split(":")
            place, at = rest.split("@")
            stamp = "%s:%s at %s" % (who(pid), place, wall(int(at)))
        holds = ", ".join("%s:%s" % (who(p), v["writes"].get(p, "-")) for p in sorted(pids))
        print("    %s m%s %-34s %s %s: %s, the change of %s; holds %s" % (clock(seconds), machine, what, digest,
              "with" if tag in tags else "WITHOUT", " ".join(tags) or "no tag", stamp or "none recorded", holds))


def trace_legacy():
    shown = {}
    for seconds, machine, digest, what in events:
        v = versions.get(digest)
        if v is None:
            continue
        now = (v["legacy"], v["removed"])
        if shown.get(machine) == now:
            continue
        shown[machine] = now
        print("    %s m%s %-34s %s: %d legacy links, %d recorded taken out; holds %s" % (
            clock(seconds), machine, what, digest, now[0], now[1],
            ", ".join("%s:%s" % (who(p), n) for p, n in sorted(v["writes"].items()))))


# Each machine's clock apart from the real one: a change's time is its
# machine's clock, the versions' the real one.
clocks_path = os.path.join(run, "clocks")
if os.path.exists(clocks_path):
    print("clocks apart (s): " + ", ".join("m%d %+d" % (m + 1, int(c)) for m, c in enumerate(open(clocks_path).read().split())))

done = set()
lost_path = os.path.join(run, "tags-lost")
tagged = {}
if os.path.exists(os.path.join(run, "tagged")):
    for line in open(os.path.join(run, "tagged")):
        words = line.split()
        tagged[words[0]] = words
for line in open(lost_path) if os.path.exists(lost_path) else []:
    tag = line.split()[0]
    if tag in done:
        continue
    done.add(tag)
    words = tagged.get(tag, [tag, "?", "?", "?"])
    print("%s, added on m%s to %s (in its file by %s)%s" % (tag, words[2], words[1], words[3],
          " " + " ".join(words[4:]) if len(words) > 4 else ""))
    trace_link(words[1], tag)
undone = os.path.join(run, "undone")
for_a_while = os.path.join(run, "undone-for-a-while")
if any(os.path.exists(p) and os.path.getsize(p) for p in (undone, for_a_while)):
    print("legacy links (deletions undone: %d)" % (sum(1 for _ in open(undone)) if os.path.exists(undone) else 0))
    if os.path.exists(for_a_while):
        print("".join("  " + line for line in open(for_a_while)), end="")
    trace_legacy()
