#!/usr/bin/env bash
# Two (or three) machines that keep their store in step with a sync tool,
# simulated with the real app in a throwaway desktop (run inside
# scripts/with-desktop). Each machine is an app process with a home, XDG
# folders and a session bus of its own; its store file ("cloud-store.json" in its data folder)
# is its copy of the synced folder. All share one X display, so the user's
# actions go one at a time, each machine's quick-short hotkey its own key.
#
# Each run:
#   - every store starts as the same file, SIM_LINKS links (default 10,000)
#     of a service of the user's own (the only kind whose links take tags)
#     that points at the local stand-in, and SIM_LEGACY legacy links
#     (default 2,500: the former link service's, shown read-only until the
#     user signs in), each machine not signed in;
#   - a sync tool of this script (Python) sees each store file change,
#     copies it and renames the copy over each other machine's file a
#     random 0-20 s later (each copy on its own, so a later copy may land
#     before an earlier one, and an older copy over a newer file); it is
#     cut now and then for 1-10 minutes (nothing lands meanwhile, and on
#     its return every copy waiting lands, again each 0-20 s late);
#   - the user acts on a random machine, a few seconds apart, as a user
#     does: mostly a new link (the address copied to the clipboard, the
#     machine's quick-short hotkey pressed, the short link awaited on the
#     clipboard), else a tag added to the newest link of its Links window
#     (the panel from the tray icon, Ctrl+L, Ctrl+E, the tag, Ctrl+Return);
#     with SIM_RESTARTS=1 (default) each machine is also ended once at a
#     random time (SIGTERM, or SIGKILL) and started again, signed in to the
#     account (on local stand-ins) meanwhile: that start hands the legacy
#     links the machine still holds over to the account and takes them out
#     of its file (with SIM_SIGN_IN="1 3", only those machines sign in:
#     the others have the legacy links taken out by the files that reach
#     them). These are the deletions: the only links the app takes
#     out of the synced file. The Links window deletes only links of a
#     service with a history of its own (the link service, Bitly), kept on
#     that service and in the machine's settings, never in the synced file;
#     a user's own service and the presets delete nothing;
#   - at the end the sync is made whole (no delay, no cut) until every file
#     is the same and quiet, the apps quit, the sync settles again, and
#     from each machine's file: links lost (seeded or made, missing on any
#     machine), deletions undone (once the account has every legacy link,
#     one still on any machine) and tags lost (missing from a machine's
#     tags, or from the link there), on one line; below it, the most legacy
#     links an app wrote back into its file after that machine's file had
#     none (deletions undone for a while). Without restarts (or with
#     SIM_LEGACY=0) no machine signs in: deletions undone is n/a.
#
#   sync_simulation.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER [RUNS] [MINUTES]
# (the account's stand-ins, e2e_account_stand_ins, beside the shortener's).
# Defaults: 2 runs of 10 minutes. SIM_MACHINES=3 for three machines,
# SIM_TAG_EVERY=N: one action in N (default 4) is a tag,
# SIM_CLOCKS="0 +600 -3600" sets each machine's clock apart from the
# real one by so many seconds (libfaketime, in the app's process alone: the
# sync tool and the stand-ins keep the real clock; timers keep the real
# monotonic clock); the newest legacy links are then five that each
# machine's former version made, one a minute back from the run's start in
# turn on each machine, each dated by its machine's clock, so that a claim
# meets links dated ahead of its own clock.
# SIM_SEED repeats a run's choices (not its timing), SIM_OUT keeps the
# machines' folders, logs and the sync tool's log (default: a new folder
# under /tmp, printed); bench/sync_trace.py RUN-FOLDER traces each tag
# lost and deletion undone through them. Nothing here is a test: figures
# are printed.
set -uo pipefail
app=$1
fake=$2
runs=${3:-2}
minutes=${4:-10}
machines=${SIM_MACHINES:-2}
links=${SIM_LINKS:-10000}
legacy=${SIM_LEGACY:-2500}
restarts=${SIM_RESTARTS:-1}
sign_ins=" ${SIM_SIGN_IN:-1 2 3} "
tag_every=${SIM_TAG_EVERY:-4}
seed=${SIM_SEED:-$RANDOM$RANDOM}
out=${SIM_OUT:-$(mktemp -d /tmp/sync-sim-XXXXXX)}
. "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
. "$(dirname "$0")/bench_lib.sh"
(( machines >= 2 && machines <= 3 )) || fail "SIM_MACHINES is 2 or 3"
# Each machine's clock, in seconds from the real one.
read -r -a clocks <<<"${SIM_CLOCKS:-}"
(( ${#clocks[@]} <= machines )) || fail "SIM_CLOCKS has more clocks than machines"
clocks_apart=0
for (( m = 0; m < machines; m++ )); do
    [[ ${clocks[m]:-0} =~ ^[+-]?[0-9]+$ ]] || fail "SIM_CLOCKS: '${clocks[m]}' is no number of seconds"
    clocks[m]=$(( ${clocks[m]:-0} ))
    (( clocks[m] != 0 )) && clocks_apart=1
done
if (( clocks_apart )); then
    install_missing faketime
    faketime_lib=$(dpkg -L libfaketime 2>/dev/null | grep -m1 '/libfaketime\.so\.1$')
    [[ -f $faketime_lib ]] || fail "libfaketime's library was not found"
    echo "clocks apart (s): $(for (( m = 0; m < machines; m++ )); do printf 'machine %d %+d  ' $(( m + 1 )) "${clocks[m]}"; done)" >&2
fi
mkdir -p "$out"
echo "seed $seed; folders, logs and the sync tool's log in $out" >&2
RANDOM=$seed
hotkeys=(ctrl+alt+k ctrl+alt+j ctrl+alt+h)
hotkey_names=(Ctrl+Alt+K Ctrl+Alt+J Ctrl+Alt+H)

# The visible windows of process $1 alone. xdotool's search ORs its
# conditions unless told --all, so "--pid P --classname tessaline" lists
# every machine's windows, and the first tray icon found was always the
# same machine's, whichever machine the user turned to.
windows_of() { xdotool search --all --onlyvisible --pid "$1" --classname tessaline 2>/dev/null; }
# e2e_lib's, for this process alone (panel_has_focus goes through it).
find_role() {
    local w
    found=
    for w in $(windows_of "$pid"); do
        if [[ $(role_of "$w") == "$1" ]]; then
            found=$w
            return 0
        fi
    done
    return 1
}

app_pids=()
sync_pid=
sim_cleanup() {
    local p
    for p in "${app_pids[@]}"; do [[ -n $p ]] && kill -KILL "$p" 2>/dev/null; done
    for p in "${keyring_pids[@]}" "${bus_pids[@]}"; do [[ -n $p ]] && kill -TERM "$p" 2>/dev/null; done
    [[ -n $sync_pid ]] && kill -TERM "$sync_pid" 2>/dev/null
    [[ -n $shortener_pid ]] && kill -KILL "$shortener_pid" 2>/dev/null
    cleanup
}
trap sim_cleanup EXIT

start_window_manager
start_stand_in "$fake"
shortener_pid=$fake_pid
# The account's identity service and link service (one account, on every
# machine), stand-ins built beside the shortener's; it claims the legacy
# links the machines hand over.
email=sim@example.com
(( legacy > 0 )) && start_account_stand_ins "$(dirname "$fake")/e2e_account_stand_ins" "$email"
legacy_key=legacy-migration-tsslne-history
# The account's claims of legacy links so far.
claims_made() { cat "$state/operations" 2>/dev/null | grep -c '^claimLegacyLinks'; }
# The user's own service (the only kind whose links take tags), on the
# stand-in; its history is the store's key "<id>-history".
service=custom-service-sim
key=$service-history

# The sync tool: SYNC-FOLDER SEED STORE-FILE... Writes "settled" to
# SYNC-FOLDER/state once every file is the same, no copy waits and none
# changed for 5 s ("busy" otherwise); SYNC-FOLDER/whole (present) ends the
# delays and cuts; SYNC-FOLDER/stop ends it. Its log: SYNC-FOLDER/log;
# what each file it copied held, for tracing a loss (see sync_trace.py):
# SYNC-FOLDER/versions, a line each, by the log's digest.
cat >"$out/sync_tool.py" <<'PY'
import base64, hashlib, json, os, random, sys, time
folder, seed, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
versions = open(os.path.join(folder, "versions"), "a", buffering=1)
rng = random.Random(seed)
log = open(os.path.join(folder, "log"), "a", buffering=1)
start = time.monotonic()
def say(*words):
    log.write("%8.1f %s\n" % (time.monotonic() - start, " ".join(str(w) for w in words)))
def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None
def stamp(path):
    try:
        s = os.stat(path)
        return (s.st_ino, s.st_mtime_ns, s.st_size)
    except OSError:
        return None
def digest(data):
    return hashlib.sha1(data).hexdigest()[:10] if data is not None else "-"
def value(contents, key):
    v = contents.get(key)
    if v is None:
        return None
    return v["$json"] if "$json" in v else json.loads(base64.b64decode(v["$base64"]))
# Of a file: each writer's changes it holds (by process id), the tags and
# the stamp of every link given a tag or changed, and the legacy links
# left and recorded taken out.
def summary(data):
    try:
        contents = json.loads(data)
    except ValueError:
        return {"unreadable": True}
    # Writers are named "<machine>-<process>-<n>"; the record's own members
    # ("tessaline.dropped") name none.
    writes = {w.split("-")[1]: r.get("n") for w, r in (value(contents, "tessaline.writes") or {}).items() if "-" in w}
    edited = value(contents, "tessaline.edited") or {}
    removed = value(contents, "tessaline.removed") or {}
    links = {}
    for key, v in contents.items():
        if not key.endswith("-history") or key.startswith("legacy-"):
            continue
        stamps = edited.get(key, {})
        for link in (value(contents, key) or {}).get("history", []):
            stamp = stamps.get(link["id"], {}).get("tags")
            names = [t["name"] for t in link.get("tags", []) if t["name"] != "work"]
            if names or stamp:
                links[link["shortURL"]] = [names, stamp and "%s:%s@%s" % (stamp["by"].split("-")[1], stamp["n"], stamp["at"])]
    legacy = [k for k in contents if k.startswith("legacy-")]
    return {"writes": writes, "links": links,
            "legacy": sum(len((value(contents, k) or {}).get("history", [])) for k in legacy),
            "removed": sum(len(removed.get(k, {})) for k in legacy)}
summarised = set()
say("started at %.3f (s since the epoch)" % time.time())
def state(text):
    with open(os.path.join(folder, "state.new"), "w") as f:
        f.write(text)
    os.replace(os.path.join(folder, "state.new"), os.path.join(folder, "state"))

n = len(paths)
seen = [digest(read(p)) for p in paths]      # what each side holds, as last seen or put there
stamps = [stamp(p) for p in paths]
pending = []                                 # [due, order, from, to, bytes]
order = 0
copies = late = cuts = 0
landed = [0] * n                             # the newest copy's order put on each side
offline_until = None
next_cut = time.monotonic() + rng.uniform(60, 240)
quiet_since = time.monotonic()
whole = False
state("busy")
while not os.path.exists(os.path.join(folder, "stop")):
    now = time.monotonic()
    if not whole and os.path.exists(os.path.join(folder, "whole")):
        whole = True
        offline_until = None
        say("whole: no more delays or cuts;", len(pending), "copies waiting land now")
        for copy in pending:
            copy[0] = now
    if not whole:
        if offline_until is None and now >= next_cut:
            offline_until = now + rng.uniform(60, 600)
            cuts += 1
            say("cut for %.0f s" % (offline_until - now))
        elif offline_until is not None and now >= offline_until:
            offline_until = None
            next_cut = now + rng.uniform(60, 240)
            for copy in pending:
                copy[0] = now + rng.uniform(0, 20)
            say("back;", len(pending), "copies waiting land 0-20 s from now")
    # A change an app made: copied now, to land later on each other side.
    for i, path in enumerate(paths):
        s = stamp(path)
        if s == stamps[i]:
            continue
        stamps[i] = s
        data = read(path)
        d = digest(data)
        if data is None or d == seen[i]:
            continue
        seen[i] = d
        quiet_since = now
        if d not in summarised:
            summarised.add(d)
            versions.write(json.dumps(dict(summary(data), t=round(now - start, 1), on=i + 1, d=d), sort_keys=True) + "\n")
        for j in range(n):
            if j == i:
                continue
            order += 1
            delay = 0 if whole else rng.uniform(0, 20)
            pending.append([now + delay, order, i, j, data])
            say("changed on", i + 1, d, "-> to", j + 1, "in %.1f s" % delay, "(copy %d)" % order)
    if offline_until is None:
        due = [c for c in pending if c[0] <= now]
        rng.shuffle(due)
        for copy in due:
            pending.remove(copy)
            _, number, i, j, data = copy
            d = digest(data)
            if d == seen[j] and d == digest(read(paths[j])):
                continue
            tmp = os.path.join(os.path.dirname(paths[j]), ".sync-tmp-%d" % number)
            with open(tmp, "wb") as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())
            os.replace(tmp, paths[j])
            stamps[j] = stamp(paths[j])
            seen[j] = d
            copies += 1
            older = number < landed[j]
            late += older
            landed[j] = max(landed[j], number)
            quiet_since = now
            say("landed on", j + 1, d, "from", i + 1, "(copy %d%s)" % (number, ", older than one landed" if older else ""))
    same = len(set(digest(read(p)) for p in paths)) == 1
    state("settled" if whole and same and not pending and now - quiet_since >= 5 else "busy")
    time.sleep(0.05)
say("stopped:", copies, "copies landed,", late, "older than one landed before them")
print(copies, late, cuts)
PY

# Machine $1's folders (1-based).
home_of() { echo "$out/run$run/m$1/home"; }
store_of() { echo "$(home_of "$1")/.local/share/Tessa Line/Tessa Line/cloud-store.json"; }

# Machine $1 as a user who has seen the introduction, a service of their
# own on the stand-in as the default, and its own quick-short key.
seed_machine() {
    local home config
    home=$(home_of "$1")
    config="$home/.config/Tessa Line/Tessa Line"
    mkdir -p "$config" "$(dirname "$(store_of "$1")")"
    mkdir -p -m 0700 "$out/run$run/m$1/run"
    cat >"$config/group.QVBURLShortenerKit.SharedUserDefaults.json" <<JSON
{
    "ChangelogBanner.WebApp.didDismiss": true,$( (( legacy > 0 )) && printf '\n    "5.0-NeedsLegacyTsslneStorage": true,')
    "integrations": {"\$json": [{"type": "customService", "base": {"id": "$service", "integrationID": "$service",
        "displayName": "Sim", "httpRequest": {"httpMethod": "GET", "contentType": "application/json",
        "endpointURL": "http://127.0.0.1:$port/create.php?format=json", "headers": {}, "body": {},
        "urlParameterKey": "url", "slugParameterKey": ""}}}]},
    "selected-domain.id": {"\$json": "$service"}
}
JSON
    printf '{"onboarding_5.0_default_complete": true, "autoShortIsActive": false, "hotkeys.quick-short": "%s"}\n' \
        "${hotkey_names[$1 - 1]}" >"$config/standard.json"
}

# Machine $1's own session bus, as each machine has one: on a shared one
# the apps' bus names and requests would meet. Sets bus_address.
bus_pids=()
start_bus() {
    local folder=$out/run$run/m$1
    cp "$(dirname "$0")/../scripts/test-session-bus.conf" "$folder/bus.conf"
    mkdir -p "$folder/services"
    dbus-daemon --config-file="$folder/bus.conf" --nofork --nopidfile --address="unix:dir=$folder/run" \
        --print-address=3 3>"$folder/bus" >/dev/null 2>&1 &
    bus_pids[$1]=$!
    poll 10 test -s "$folder/bus" || fail "machine $1's session bus did not start"
    # Its keyring, unlocked (any non-empty password), for the account's session.
    printf x | env HOME="$(home_of "$1")" XDG_DATA_HOME="$(home_of "$1")/.local/share" XDG_RUNTIME_DIR="$folder/run" \
        DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$folder/bus")" \
        gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring_pids[$1]=$!
    keyring_up() {
        DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$folder/bus")" dbus-send --session --print-reply \
            --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
    }
    poll 10 keyring_up || fail "machine $1's keyring did not start"
}
keyring_pids=()

# Starts machine $1's app with its own home, XDG folders and session bus;
# its stderr (the store's log lines) goes beside its data folder.
start_machine() {
    local home
    home=$(home_of "$1")
    [[ -s $out/run$run/m$1/bus ]] || start_bus "$1"
    # Its clock apart; timers stay on the real monotonic clock.
    local clock=()
    (( clocks[$1 - 1] != 0 )) && clock=(LD_PRELOAD="$faketime_lib" FAKETIME="$(printf '%+d' "${clocks[$1 - 1]}")"
        FAKETIME_DONT_FAKE_MONOTONIC=1)
    env "${clock[@]}" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$out/run$run/m$1/bus")" \
        XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$out/run$run/m$1/run" \
        QT_LOGGING_RULES="tessaline.cloud-store.debug=true;tessaline.stored-file.debug=true" \
        "$app" 2>>"$out/run$run/m$1/app.log" &
    app_pids[$1]=$!
    echo "$(date +%T) started (pid ${app_pids[$1]})" >>"$out/run$run/m$1/app.log"
    has_icon() {
        local w
        for w in $(windows_of "${app_pids[$1]}"); do
            xwininfo -id "$w" -tree | grep -q 'Parent window id: .*(the root window)' || return 0
        done
        return 1
    }
    poll 20 has_icon "$1" || fail "machine $1 showed no tray icon: $(tail -5 "$out/run$run/m$1/app.log")"
}

# Ends machine $1's app with signal $2 and waits until it is gone.
stop_machine() {
    local p=${app_pids[$1]}
    kill -"$2" "$p" 2>/dev/null
    machine_gone() { ! kill -0 "$p" 2>/dev/null; }
    poll 20 machine_gone || kill -KILL "$p" 2>/dev/null
    wait "$p" 2>/dev/null
    echo "$(date +%T) ended by SIG$2" >>"$out/run$run/m$1/app.log"
    app_pids[$1]=
}

# Machine $1 (not running) signed in to the account, as the sign-in sheet
# leaves it: the session's client token in its keyring, and "has
# credentials" in its settings. The account is signed up for on the first.
# Its next start hands the legacy links it still holds over to the account
# and takes them out of its file.
account_made=
sign_in() {
    local id_url=$TESSALINE_IDENTITY_URL/v1 headers=$out/run$run/m$1/identity-headers answer token attempt
    local kind=sign_ins step=first_factor field=identifier
    [[ -z $account_made ]] && kind=sign_ups step=verification field=email_address
    answer=$(curl -s -D "$headers" -X POST "$id_url/client/$kind?_is_native=1" --data-urlencode "$field=$email")
    token=$(sed -n 's/^[Aa]uthorization: *//p' "$headers" | tr -d '\r')
    attempt=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["response"]["id"])' "$answer" 2>/dev/null)
    [[ -n $token && -n $attempt ]] || fail "machine $1 could not sign in: $answer"
    curl -s -X POST -H "Authorization: $token" "$id_url/client/$kind/$attempt/prepare_$step?_is_native=1" \
        -d strategy=email_code >/dev/null
    code_sent() { [[ -n $(tr -d '\n' <"$state/code" 2>/dev/null) ]]; }
    poll 5 code_sent || fail "machine $1 could not sign in: no code was e-mailed"
    answer=$(curl -s -X POST -H "Authorization: $token" "$id_url/client/$kind/$attempt/attempt_$step?_is_native=1" \
        -d strategy=email_code -d code="$(tr -d '\n' <"$state/code")")
    [[ $answer == *'"status":"complete"'* ]] || fail "machine $1 could not sign in: $answer"
    account_made=1
    printf '%s' "$token" | DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$out/run$run/m$1/bus")" \
        secret-tool store --label='Tessa Line' user client-token server tessaline.clerk type plaintext ||
        fail "machine $1's keyring did not take the session"
    python3 - "$(home_of "$1")/.config/Tessa Line/Tessa Line/group.QVBURLShortenerKit.SharedUserDefaults.json" <<'PY'
import json, sys
contents = json.load(open(sys.argv[1]))
contents["auth.tessaline.hasCredentials"] = True
json.dump(contents, open(sys.argv[1], "w"), indent=4)
PY
    echo "$(date +%T) signed in" >>"$out/run$run/m$1/app.log"
    echo "$1 $(date +%T)" >>"$out/run$run/signed-in"
}

is_short() { [[ $(clipboard) == https://is.gd/* ]]; }
# A new link on machine $1, as a user makes one: the address on the
# clipboard, the machine's hotkey, the short link on the clipboard.
made=0 failed=0
make_link() {
    local address="https://example.org/sim/$seed/run$run/m$1/$((made + failed + 1))"
    copy "$address"
    poll 5 clipboard_is "$address" || { (( failed++ )); return; }
    sleep 0.2
    xdotool key "${hotkeys[$1 - 1]}"
    if poll 15 is_short; then
        echo "$(clipboard) $1 $address $(date +%T)" >>"$out/run$run/made"
        (( made++ ))
    else
        echo "$(date +%T) machine $1: no short link for $address (clipboard: $(clipboard))" >>"$out/run$run/failed"
        (( failed++ ))
    fi
}

# A tag added on machine $1 to the link its Links window selects first (the
# newest), as a user adds one: the panel from the tray icon, Ctrl+L, Ctrl+C
# to learn the link, Ctrl+E, the tag typed and Return, Ctrl+Return saves,
# Escape closes. Counted once the machine's file holds it.
tagged=0 tag_failed=0
tag_link() {
    local w short tag="t$seed-$run-m$1-$((tagged + tag_failed + 1))" passed=0
    pid=${app_pids[$1]}
    icon=
    for w in $(windows_of "$pid"); do
        xwininfo -id "$w" -tree | grep -q 'Parent window id: .*(the root window)' || { icon=$w; break; }
    done
    tag_failed_because() {
        local shown focus_name
        focus_name="$(xdotool getwindowfocus getwindowname 2>/dev/null) of pid $(xdotool getwindowfocus getwindowpid 2>/dev/null)"
        shown=$(for w in $(windows_of "$pid"); do
            printf '%s[%s] ' "$(xdotool getwindowname "$w" 2>/dev/null)" "$(role_of "$w")"; done)
        echo "$(date +%T) machine $1: no tag $tag: $2 (its windows: $shown; the focus: $focus_name)" >>"$out/run$run/failed"
        (( tag_failed++ ))
        xdotool key Escape; sleep 0.3; xdotool key Escape
        pid=
    }
    [[ -n $icon ]] || { tag_failed_because "$1" "no tray icon"; return; }
    close_links_windows
    xdotool mousemove --window "$icon" 11 11 click 1
    poll 10 panel_has_focus || { tag_failed_because "$1" "the panel did not open"; return; }
    xdotool key ctrl+l
    poll 20 find_history || { tag_failed_because "$1" "Ctrl+L did not open the Links window"; return; }
    # Another machine's window may keep the focus: the user clicks this one.
    history_has_focus || xdotool windowactivate --sync "$history" 2>/dev/null
    poll 5 history_has_focus || { tag_failed_because "$1" "its Links window did not take the focus"; return; }
    # The list may still be filling: Ctrl+C until it copies the selection.
    # A legacy link dated ahead of this machine's clock is above the user's
    # own and takes no tag: the user goes down past it.
    local tries=0
    while (( tries < 5 )); do
        sleep 0.5
        printf '' | xclip -selection clipboard
        xdotool key ctrl+c
        poll 1 is_short && break
        if [[ $(clipboard) == https://tsslne.tessaline.example/* ]] && (( ++passed <= 20 )); then
            xdotool key Down
        else
            (( tries++ ))
        fi
    done
    is_short || { tag_failed_because "$1" "Ctrl+C copied '$(clipboard)'"; return; }
    short=$(clipboard)
    xdotool key ctrl+e
    sleep 1
    local keys_to
    keys_to=$(focus_machine)
    xdotool type --delay 30 "$tag"
    xdotool key Return
    sleep 0.3
    xdotool key ctrl+Return
    # The machine whose file holds it first is the one that took the keys
    # (the focus may have moved meanwhile); the tag is counted as its.
    holder=
    tag_held() {
        local m
        for (( m = 1; m <= machines; m++ )); do
            grep -q "\"$tag\"" "$(store_of "$m")" && { holder=$m; return 0; }
        done
        return 1
    }
    if poll 15 tag_held && poll 15 grep -q "\"$tag\"" "$(store_of "$1")"; then
        echo "$tag $short $holder $(date +%T) meant-for=$1 focus-at-typing=$keys_to" >>"$out/run$run/tagged"
        (( tagged++ ))
        (( holder != $1 )) && (( tags_elsewhere++ ))
    else
        tag_failed_because "$1" "not in its file within 15 s"
        return
    fi
    sleep 0.5
    find_history && xdotool windowactivate --sync "$history" key ctrl+w 2>/dev/null
    poll 3 no_history || close_links_windows
    pid=
}
# The machine whose window has the keyboard focus ("?": none).
focus_machine() {
    local m focus
    focus=$(xdotool getwindowfocus getwindowpid 2>/dev/null)
    for (( m = 1; m <= machines; m++ )); do [[ ${app_pids[$m]} == "$focus" ]] && { echo "$m"; return; }; done
    echo "?"
}
# Closes every machine's Links window left open (Ctrl+W), as a user would
# before turning to another machine's.
close_links_windows() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Links$' 2>/dev/null); do
        xdotool windowactivate --sync "$w" key ctrl+w 2>/dev/null
        sleep 0.3
    done
}

# Waits up to $1 s until the sync tool says every file is the same and quiet.
settled() { [[ $(cat "$sync/state" 2>/dev/null) == settled ]]; }

# Links in each machine's file, and the counts of the run.
count_run() {
    python3 - "$out/run$run" "$machines" "$out/run$run/seeded" "$out/run$run/made" "$key" "$out/run$run/tagged" \
        "$legacy_key" "$out/run$run/seeded-legacy" "$1" <<'PY'
import base64, json, os, sys
folder, machines, seeded_path, made_path, key, tagged_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
legacy_key, legacy_path, handed_over = sys.argv[7], sys.argv[8], sys.argv[9] == "1"
def value(contents, key):
    v = contents.get(key)
    if v is None:
        return None
    if "$json" in v:
        return v["$json"]
    return json.loads(base64.b64decode(v["$base64"]))
expected = set(open(seeded_path).read().split())
made = {}
if os.path.exists(made_path):
    for line in open(made_path):
        short, machine = line.split()[:2]
        made[short] = machine
expected |= set(made)
held, tags, linkTags, legacyHeld = [], [], [], []
for m in range(1, machines + 1):
    path = os.path.join(folder, "m%d/home/.local/share/Tessa Line/Tessa Line/cloud-store.json" % m)
    contents = json.load(open(path))
    history = value(contents, key) or {}
    legacyHeld.append(set(link["shortURL"] for link in (value(contents, legacy_key) or {}).get("history", [])))
    held.append(set(link["shortURL"] for link in history.get("history", [])))
    tags.append(set(tag["name"] for tag in history.get("tags", [])))
    linkTags.append({link["shortURL"]: set(t["name"] for t in link.get("tags", [])) for link in history.get("history", [])})
lost = set().union(*[expected - h for h in held])
extra = set().union(*[h - expected for h in held])
with open(os.path.join(folder, "lost"), "w") as f:
    for short in sorted(lost):
        missing = [str(m + 1) for m in range(machines) if short not in held[m]]
        f.write("%s made on %s, missing on %s\n" % (short, made.get(short, "all (seeded)"), ",".join(missing)))
# A tag lost: missing from a machine's tags, or from its link there.
tagsLost = []
if os.path.exists(tagged_path):
    for line in open(tagged_path):
        tag, short, machine = line.split()[:3]
        for m in range(machines):
            if tag not in tags[m]:
                tagsLost.append("%s (on %s, added on %s) missing from the tags of %d" % (tag, short, machine, m + 1))
            elif short in held[m] and tag not in linkTags[m].get(short, set()):
                tagsLost.append("%s missing from %s on %d (added on %s)" % (tag, short, m + 1, machine))
with open(os.path.join(folder, "tags-lost"), "w") as f:
    f.write("".join(t + "\n" for t in tagsLost))
# Once handed over, every legacy link was taken out: one still in a file
# had its deletion undone.
deleted = set(open(legacy_path).read().split()) if handed_over and os.path.exists(legacy_path) else set()
undone = deleted & set().union(*legacyHeld)
with open(os.path.join(folder, "undone"), "w") as f:
    for short in sorted(undone):
        f.write("%s still on %s\n" % (short, ",".join(str(m + 1) for m in range(machines) if short in legacyHeld[m])))
print(len(made), len(lost), len(tagsLost), len(extra), len(undone), len(deleted), "/".join(str(len(h)) for h in held),
      "same" if all(h == held[0] for h in held) else "differ")
PY
}

echo "run | minutes | machines | links made (failed) | tags added (failed) | copies landed (older than one landed before) | cuts | restarts | links lost | deletions undone | tags lost | links per machine, files"
for (( run = 1; run <= runs; run++ )); do
    mkdir -p "$out/run$run"
    (( clocks_apart )) && echo "${clocks[*]:0:machines}" >"$out/run$run/clocks"
    sync=$out/run$run/sync
    mkdir -p "$sync"
    for (( m = 1; m <= machines; m++ )); do seed_machine "$m"; done
    seed_cloud_history "$links" "$(store_of 1)" 2 is.gd 2>/dev/null
    # As the user's own service's history, its domain that service's.
    python3 - "$(store_of 1)" "$service" <<'PY'
import json, sys
path, service = sys.argv[1], sys.argv[2]
contents = json.load(open(path))
value = contents.pop("is.gd-history")["$json"]
for link in value["history"]:
    link["domain"] = {"displayName": "Sim", "features": 2, "id": service, "name": "Sim", "serviceID": service}
contents[service + "-history"] = {"$json": value}
json.dump(contents, open(path, "w"), sort_keys=True, separators=(",", ":"))
PY
    # The legacy links (the former link service's, kept read-only until
    # the machine signs in), older than the others; with clocks apart, the
    # newest each machine made, dated by its clock.
    (( legacy > 0 )) && python3 - "$(store_of 1)" "$legacy" "$legacy_key" \
        "$( (( clocks_apart )) && echo "${clocks[*]:0:machines}")" <<'PY'
import json, random, sys, time, uuid
path, n, key, clocks = sys.argv[1], int(sys.argv[2]), sys.argv[3], [int(c) for c in sys.argv[4].split()]
random.seed(7)
storage = key[:-len("-history")]
name = "tsslne.tessaline.example (Legacy)"
domain = {"displayName": name, "features": 0, "id": storage, "name": name, "serviceID": storage}
now = time.time() - 978307200  # seconds since 2001, as links are dated
def date(i):
    return now + clocks[i % len(clocks)] - (i + 1) * 60.0 if i < 5 * len(clocks) else 7.5e8 - i * 600.0
links = [{"date": date(i), "destinationURL": "https://example.org/legacy/%d" % i, "domain": domain,
          "id": str(uuid.UUID(int=random.getrandbits(128))).upper(),
          "shortURL": "https://tsslne.tessaline.example/l%05d" % i, "slug": "", "tags": []} for i in range(n)]
links.sort(key=lambda link: -link["date"])  # newest first, as the app keeps them
contents = json.load(open(path))
contents[key] = {"$json": {"history": links, "tags": []}}
json.dump(contents, open(path, "w"), sort_keys=True, separators=(",", ":"))
PY
    for (( m = 2; m <= machines; m++ )); do cp "$(store_of 1)" "$(store_of "$m")"; done
    python3 -c 'import json, sys; [print(l["shortURL"]) for l in json.load(open(sys.argv[1]))[sys.argv[2]]["$json"]["history"]]' \
        "$(store_of 1)" "$key" >"$out/run$run/seeded"
    (( legacy > 0 )) && python3 -c 'import json, sys; [print(l["shortURL"]) for l in json.load(open(sys.argv[1]))[sys.argv[2]]["$json"]["history"]]' \
        "$(store_of 1)" "$legacy_key" >"$out/run$run/seeded-legacy"
    claims_before=$(claims_made)
    stores=()
    for (( m = 1; m <= machines; m++ )); do stores+=("$(store_of "$m")"); done
    python3 "$out/sync_tool.py" "$sync" "$((seed + run))" "${stores[@]}" >"$sync/result" 2>"$sync/errors" &
    sync_pid=$!
    for (( m = 1; m <= machines; m++ )); do start_machine "$m"; done
    # The history is read after the icon shows.
    sleep 5

    made=0 failed=0 tagged=0 tag_failed=0 restarted=0 tags_elsewhere=0
    restart_at=()
    for (( m = 1; m <= machines; m++ )); do
        restart_at[$m]=$(( restarts ? SECONDS + 60 + RANDOM % (minutes * 60 > 90 ? minutes * 60 - 90 : 1) : -1 ))
    done
    end=$(( SECONDS + minutes * 60 ))
    while (( SECONDS < end )); do
        m=$(( RANDOM % machines + 1 ))
        if (( restart_at[m] > 0 && SECONDS >= restart_at[m] )); then
            signal=TERM
            (( (run + m) % 2 == 0 )) && signal=KILL
            stop_machine "$m" "$signal"
            sleep $(( RANDOM % 5 ))
            (( legacy > 0 )) && [[ $sign_ins == *" $m "* ]] && sign_in "$m"
            start_machine "$m"
            restart_at[$m]=-1
            (( restarted++ ))
            sleep 3
            continue
        fi
        if (( RANDOM % tag_every == 0 )); then tag_link "$m"; else make_link "$m"; fi
        sleep "$(( RANDOM % 6 + 1 )).$(( RANDOM % 10 ))"
    done

    # The sync made whole until all files agree, the apps quit, and again.
    touch "$sync/whole"
    poll 180 settled || echo "run $run: the files did not agree within 3 minutes of the sync made whole" >&2
    for (( m = 1; m <= machines; m++ )); do stop_machine "$m" TERM; done
    sleep 6
    poll 120 settled || echo "run $run: the files did not agree within 2 minutes after the quit" >&2
    touch "$sync/stop"
    wait "$sync_pid"
    sync_pid=
    for p in "${bus_pids[@]}"; do [[ -n $p ]] && kill -TERM "$p" 2>/dev/null; done
    bus_pids=()
    read -r copies late cuts <"$sync/result"
    # The account got every legacy link (its claims cover them all).
    claims=$(( $(claims_made) - claims_before ))
    handed_over=$(( legacy > 0 && claims >= (legacy + 999) / 1000 ))
    read -r counted lost tags_lost extra undone deleted held same < <(count_run "$handed_over")
    undone_text="$undone of $deleted"
    (( deleted == 0 )) && undone_text=n/a
    printf '%3d | %7d | %8d | %6d (%d) | %4d (%d) | %6d (%d) | %d | %d | %d | %s | %d | %s, %s%s\n' "$run" "$minutes" \
        "$machines" "$made" "$failed" "$tagged" "$tag_failed" "$copies" "$late" "$cuts" "$restarted" "$lost" \
        "$undone_text" "$tags_lost" "$held" "$same" "$( (( extra > 0 )) && echo ", $extra links no one made")"
    (( tags_elsewhere > 0 )) && echo "   $tags_elsewhere tags went to another machine's window than meant (counted as that one's): $out/run$run/tagged" >&2
    (( legacy > 0 )) && echo "   signed in: $(awk '{printf "%s%s at %s", (NR > 1 ? ", " : ""), $1, $2}' "$out/run$run/signed-in" 2>/dev/null); $claims claims of legacy links" >&2
    if (( undone > 0 )); then echo "   deletions undone: $out/run$run/undone" >&2; fi
    # Undone for a while: legacy links in a file an app wrote after one of
    # that machine's had none (nothing makes them again).
    (( legacy > 0 )) && python3 - "$sync/versions" "$out/run$run/undone-for-a-while" <<'PY' >&2
import json, sys
cleared, back = set(), {}
for line in open(sys.argv[1]):
    v = json.loads(line)
    if v.get("unreadable"):
        continue
    if v["legacy"] == 0:
        cleared.add(v["on"])
    elif v["on"] in cleared and v["legacy"] > back.get(v["on"], (0,))[0]:
        back[v["on"]] = (v["legacy"], v["t"], v["d"])
with open(sys.argv[2], "w") as f:
    for m, (n, t, d) in sorted(back.items()):
        f.write("machine %d: %d legacy links back at %.1f s (version %s) after its file had none\n" % (m, n, t, d))
if back:
    print("   deletions undone for a while: up to %d legacy links back (%s)" % (max(n for n, _, _ in back.values()), sys.argv[2]))
PY
    if (( lost > 0 )); then echo "   links lost: $out/run$run/lost" >&2; fi
    if (( tags_lost > 0 )); then echo "   tags lost: $out/run$run/tags-lost" >&2; fi
done
