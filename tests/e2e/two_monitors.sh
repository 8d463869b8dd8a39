#!/usr/bin/env bash
# The real app on two 1280x800 monitors side by side (one 2560x800 X screen
# split with xrandr --setmonitor), with a window manager and a tray host
# at the top of the right monitor that reserves its 24 pixels (run inside
# scripts/with-desktop --no-tray --screen 2560x800), at 100 % and 150 %:
#   1. a second start with the pointer on the right monitor opens the Links
#      window there, frame included inside that monitor's work area (under
#      the tray host's strip);
#   2. a click on the tray icon (on the right monitor) opens the pop-up panel
#      right under the icon, inside that monitor's work area; with the
#      pointer then moved to the left monitor, Ctrl+, in the panel opens
#      the settings on the panel's monitor;
#   3. when the right monitor goes away (xrandr --delmonitor), the Links and
#      settings windows open on it are fitted again into the left monitor's
#      work area.
# Each window's size and place are printed.
#   two_monitors.sh PATH-TO-TESSALINE
set -uo pipefail
app=$1
. "$(dirname "$0")/e2e_lib.sh"

# The window manager first: its connection keeps the X server from resetting
# (and forgetting the monitors) between the clients below.
start_window_manager
# Xvfb at times keeps only one of the two: they are set again from scratch.
monitors() {
    xrandr --delmonitor left >/dev/null 2>&1
    xrandr --delmonitor right >/dev/null 2>&1
    xrandr --setmonitor left 1280/338x800/211+0+0 screen >/dev/null &&
        xrandr --setmonitor right 1280/338x800/211+1280+0 none >/dev/null &&
        [[ $(xrandr --listmonitors | head -1) == "Monitors: 2" ]]
}
poll 3 monitors || fail "not two monitors: $(xrandr --listmonitors)"
# trayer places itself on its --monitor (the first one unless told).
trayer --edge top --align right --widthtype pixel --width 120 --height 24 --monitor 1 \
    --SetDockType true --SetPartialStrut true >"$log/trayer.out" 2>&1 &
tray_pid=$!
trap '[[ -n $tray_pid ]] && kill -TERM "$tray_pid" 2>/dev/null; cleanup' EXIT
timeout 10 xdotool search --sync --onlyvisible --class trayer >/dev/null || fail "the tray host did not start"

# The work area the desktop reports (_NET_WORKAREA of the first desktop),
# inside monitor $1 (left or right): "x y width height".
workarea_on() {
    local x y w h mx=0
    read -r x y w h <<<"$(xprop -root _NET_WORKAREA | sed -n 's/^[^=]*= //p' | tr -d ' ' | cut -d, -f1-4 | tr , ' ')"
    [[ $1 == right ]] && mx=1280
    local left=$(( x > mx ? x : mx )) right=$(( x + w < mx + 1280 ? x + w : mx + 1280 ))
    echo "$left $y $(( right - left )) $h"
}
# Whether window $2 lies, frame included, inside the work area on monitor $3;
# $1 names it in messages.
lies_on() {
    local ax ay aw ah
    read -r ax ay aw ah <<<"$(workarea_on "$3")"
    measure "$2" || return 1
    where="$1 ${WIDTH}x${HEIGHT} at $X,$Y; with its frame ${FW}x${FH} at $FX,$FY (work area on the $3 monitor: ${aw}x${ah} at $ax,$ay)"
    (( FX >= ax && FY >= ay && FX + FW <= ax + aw && FY + FH <= ay + ah ))
}
where=
# Waits up to 5 s for window $2 to lie inside monitor $3's work area.
expect_on() {
    poll 5 lies_on "$@" || fail "$scale: $where"
    echo "$scale: $where"
}

for scale in 1 1.5; do
    export QT_SCALE_FACTOR=$scale
    rm -rf "$config_dir"
    seed_settings
    start_first "$app"
    wait_for_launch_message

    # The pointer on the right monitor.
    xdotool mousemove 1920 400
    timeout 10 "$app" || fail "$scale: a second start failed"
    poll 5 find_history || fail "$scale: a second start did not open the Links window"
    expect_on Links "$history" right

    # 2. The panel from the tray icon, and the settings from the panel.
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    icon_x=$X icon_bottom=$((Y + HEIGHT))
    echo "$scale: the tray icon ${WIDTH}x${HEIGHT} at $X,$Y"
    xdotool mousemove --window "$icon" 11 11 click 1
    poll 5 panel_has_focus || fail "$scale: a click on the tray icon did not open the panel ($(panel_state))"
    expect_on panel "$panel" right
    # Under the icon: its top at the icon's bottom, the icon's left edge
    # within its width (a pixel either way for the rounding at 150 %).
    (( Y >= icon_bottom - 1 && Y <= icon_bottom + 1 && X <= icon_x + 1 && icon_x < X + WIDTH )) ||
        fail "$scale: the panel at $X,$Y is not under the icon at $icon_x (bottom $icon_bottom)"
    xdotool mousemove 640 400
    xdotool key ctrl+comma
    poll 10 settings_has_focus || fail "$scale: Ctrl+, in the panel did not open the settings"
    expect_on Settings "$settings" right

    # 3. The right monitor goes away.
    # Xvfb at times drops the left monitor too (the whole screen is then one
    # monitor, where the windows rightly stay): it is set again.
    xrandr --delmonitor right >/dev/null || fail "$scale: the right monitor could not be removed"
    if [[ $(xrandr --listmonitors) != *" left "* ]]; then
        xrandr --setmonitor left 1280/338x800/211+0+0 screen >/dev/null || fail "$scale: the left monitor could not be set again"
    fi
    [[ $(xrandr --listmonitors) == *" left "* && $(xrandr --listmonitors | head -1) == "Monitors: 1" ]] ||
        fail "$scale: not the left monitor alone: $(xrandr --listmonitors)"
    expect_on Links "$history" left
    expect_on Settings "$settings" left
    xrandr --setmonitor right 1280/338x800/211+1280+0 none >/dev/null || fail "the right monitor could not be set again"

    kill -TERM "$pid"
    expect_clean_exit
done
