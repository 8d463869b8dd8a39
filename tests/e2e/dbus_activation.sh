#!/usr/bin/env bash
# The app on the session bus (run inside scripts/with-desktop, which gives
# it a private one), as a desktop reaches a D-Bus activatable application:
#   1. the running app owns its desktop file id as bus name; its entry says
#      DBusActivatable=true and a service file beside it starts it;
#   2. Open hands a tessa-line: address to it, which logs no query;
#   3. Activate brings up the history window; ActivateAction is refused;
#   4. with the app not running, Open starts it through the service file
#      and hands it the address.
#   dbus_activation.sh PATH-TO-TESSALINE APP-ID
set -uo pipefail
app=$1
id=$2
. "$(dirname "$0")/e2e_lib.sh"

object=/${id//./\/}
entry=$XDG_DATA_HOME/applications/$id.desktop
service=$XDG_DATA_HOME/dbus-1/services/$id.service
# gdbus call with the interface's method $1 and its arguments.
call() {
    local method=$1
    shift
    timeout 20 gdbus call --session --dest "$id" --object-path "$object" \
        --method "org.freedesktop.Application.$method" "$@"
}
owned() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$id" 2>/dev/null | grep -q true
}
window=
find_window() {
    window=$(xdotool search --onlyvisible --pid "$pid" --name "${1:-.}" 2>/dev/null | grep -vx "$icon" | head -n1)
    [[ -n $window ]]
}

seed_settings
start_first "$app"
wait_for_launch_message

# 1. The name, the entry and the service file.
poll 5 owned || fail "1: the running app does not own $id on the session bus"
grep -qx 'DBusActivatable=true' "$entry" || fail "1: the entry is not D-Bus activatable: $(cat "$entry")"
grep -qx 'MimeType=x-scheme-handler/tessa-line;' "$entry" || fail "1: the entry declares no scheme"
grep -qx "Name=$id" "$service" || fail "1: no service file for $id: $(cat "$service" 2>/dev/null)"
grep -qx "Exec=$app" "$service" || fail "1: the service file does not start $app: $(cat "$service")"
echo "1. bus name, entry and service file: ok"

# 2. Open.
call Open "['tessa-line://bitly/?code=bus-secret&state=s']" "{}" >/dev/null || fail "2: Open failed"
poll 5 stderr_has "Received tessa-line://bitly/" || fail "2: the running app did not receive the address"
! stderr_has "bus-secret" || fail "2: the running app logged the address's query"
echo "2. Open: ok"

# 3. Activate and ActivateAction.
call Activate "{}" >/dev/null || fail "3: Activate failed"
poll 5 find_window '^Links$' || fail "3: Activate did not bring up the history window"
xdotool key Escape
poll 5 only_icon_visible || fail "3: Escape did not close the history window"
call ActivateAction "'quit'" "[]" "{}" 2>/dev/null && fail "3: an action that does not exist was taken"
gone && fail "3: ActivateAction ended the app"
echo "3. Activate, ActivateAction: ok"

kill -TERM "$pid"
expect_clean_exit
owned && fail "the name is still owned after the app ended"

# 4. Activation: the bus starts the app, in the desktop's environment.
vars="{'DISPLAY': '$DISPLAY'"
for v in TESSALINE_API_URL TESSALINE_IDENTITY_URL TESSALINE_UPDATE_FEED_URL; do vars+=", '$v': '${!v}'"; done
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment "$vars}" >/dev/null ||
    fail "4: cannot set the activation environment"
call Open "['tessa-line://bitly/?code=started-secret&state=s']" "{}" >/dev/null ||
    fail "4: Open did not start the app"
owned || fail "4: the started app does not own $id"
pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$id" | sed 's/.*uint32 \([0-9]*\).*/\1/')
[[ $(cat "/proc/$pid/comm" 2>/dev/null) == tessaline ]] || fail "4: $id is not owned by the app (pid $pid)"
# The bus, not a command line, carried the address.
! grep -q "started-secret" "/proc/$pid/cmdline" || fail "4: the address is on the command line"
kill -TERM "$pid"
poll 10 gone || fail "4: the started app did not end"
pid=
echo "4. activation: ok"
