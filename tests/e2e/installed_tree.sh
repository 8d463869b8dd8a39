#!/usr/bin/env bash
# The installed app (`cmake --install` into a temporary prefix) in a
# throwaway desktop (run inside scripts/with-desktop):
#   1. the binary, its libraries, the icon, the desktop entry and the D-Bus
#      service file are in place, and desktop-file-validate passes on the
#      entry; the install writes no file of its own into the build tree, and
#      one into a staging folder (DESTDIR) names the final prefix;
#   2. the installed app starts from there with the prefix's libraries only,
#      and its pop-up panel (the windows library) opens;
#   3. with the installed entry on the data path the app writes no entry of
#      its own, and makes the installed one the scheme's default.
#   installed_tree.sh BUILD-DIR APP-ID
set -uo pipefail
build=$1
id=$2
. "$(dirname "$0")/e2e_lib.sh"

prefix=$log/prefix
touch "$log/before-install"
cmake --install "$build" --prefix "$prefix" >"$log/install.out" 2>&1 || fail "install failed: $(cat "$log/install.out")"

# 1. The files.
for f in bin/tessaline lib/tessaline/libTessaLineWindows.so lib/tessaline/libTessalineKit.so \
         share/icons/hicolor/scalable/apps/$id.svg share/applications/$id.desktop \
         share/dbus-1/services/$id.service; do
    [[ -e $prefix/$f ]] || fail "1: $f was not installed: $(cd "$prefix" && find . -type f)"
done
entry=$prefix/share/applications/$id.desktop
problems=$(desktop-file-validate "$entry" 2>&1) || fail "1: desktop-file-validate refuses the entry: $problems"
[[ -z $problems ]] || fail "1: desktop-file-validate warns: $problems"
for line in "Exec=$prefix/bin/tessaline %u" "Icon=$id" "Categories=Utility;" \
            "MimeType=x-scheme-handler/tessa-line;" "DBusActivatable=true"; do
    grep -qxF "$line" "$entry" || fail "1: the entry lacks $line: $(cat "$entry")"
done
grep -qxF "Exec=$prefix/bin/tessaline" "$prefix/share/dbus-1/services/$id.service" ||
    fail "1: the service file does not start the installed app"
# Another install from the same build could meet it there.
staged=$(find "$build" -path "$build/Testing" -prune -o -newer "$log/before-install" \
    \( -name '*.desktop' -o -name '*.service' \) -print)
[[ -z $staged ]] || fail "1: the install wrote into the build tree: $staged"
DESTDIR=$log/dest cmake --install "$build" --prefix /opt/tessaline-e2e >"$log/install.out" 2>&1 ||
    fail "1: the staged install failed: $(cat "$log/install.out")"
grep -qxF "Exec=/opt/tessaline-e2e/bin/tessaline %u" "$log/dest/opt/tessaline-e2e/share/applications/$id.desktop" ||
    fail "1: the staged entry does not name the final prefix: $(cd "$log/dest" && find . -name '*.desktop')"
echo "1. installed files: ok"

# 2. The installed app.
export XDG_DATA_DIRS=$prefix/share:/usr/local/share:/usr/share
seed_settings
start_first "$prefix/bin/tessaline"
wait_for_launch_message
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "2: the installed app's panel did not open: $(panel_state)"
grep -q "$prefix/lib/tessaline/libTessaLineWindows.so" "/proc/$pid/maps" ||
    fail "2: the windows library was not loaded from the prefix"
! grep -qF "$build" "/proc/$pid/maps" || fail "2: the installed app uses the build tree: $(grep -F "$build" "/proc/$pid/maps" | head -3)"
echo "2. installed app starts: ok"

# 3. No entry of its own.
[[ ! -e $XDG_DATA_HOME/applications/$id.desktop ]] || fail "3: the app wrote an entry beside the installed one"
grep -q "x-scheme-handler/tessa-line=$id.desktop" "$XDG_CONFIG_HOME/mimeapps.list" ||
    fail "3: the installed entry is not the scheme's default: $(cat "$XDG_CONFIG_HOME/mimeapps.list" 2>/dev/null)"
echo "3. no run-time entry: ok"

xdotool key Escape
kill -TERM "$pid"
expect_clean_exit
