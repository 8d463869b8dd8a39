# Shared by the end-to-end scripts (sourced; they run inside
# scripts/with-desktop, which gives a fresh HOME and XDG folders).

# The tests' fonts, as the screen tests have them: a layout that follows the
# machine's own fonts puts a control elsewhere on every machine.
export FONTCONFIG_FILE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/fonts.conf

log=$(mktemp -d)
pid=
fake_pid=
wm_pid=
cleanup() {
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
    [[ -n $fake_pid ]] && kill -KILL "$fake_pid" 2>/dev/null
    [[ -n $wm_pid ]] && kill -TERM "$wm_pid" 2>/dev/null
    rm -rf "$log"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- app stderr:" >&2
    cat "$log"/*.err >&2 2>/dev/null
    exit 1
}

# A window manager (openbox) for the desktop, as a user's session has one:
# it decorates, places and focuses the windows.
start_window_manager() {
    openbox --sm-disable >"$log/wm.out" 2>&1 &
    wm_pid=$!
    # Managing the screen, not only started.
    wm_manages() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    poll 10 wm_manages || fail "the window manager did not start: $(cat "$log/wm.out")"
}

# Polls `$@` every `poll_pause` seconds (50 ms unless a test sets it) for
# up to $1 seconds of the clock: a check that itself takes a while (a read
# from a slow clipboard owner) does not stretch the bound.
poll() {
    local deadline=$(( ${EPOCHREALTIME/./} + $1 * 1000000 ))
    shift
    until "$@"; do
        (( ${EPOCHREALTIME/./} > deadline )) && return 1
        sleep "${poll_pause:-0.05}"
    done
}

# Starts "${@:2}" in the background, its output in $log/$1.out and
# $log/$1.err, its pid in $spawned. The files of one started before under
# the same name go first: the shell makes the new ones only once the new
# process runs, and a poll meanwhile would read the old one's "copied".
spawned=
spawn_logged() {
    local name=$1
    shift
    rm -f "$log/$name.out" "$log/$name.err"
    "$@" >"$log/$name.out" 2>"$log/$name.err" &
    spawned=$!
}

# The app's settings folder and its two settings files.
config_dir="$XDG_CONFIG_HOME/Tessa Line/Tessa Line"
standard_file="$config_dir/standard.json"
shared_file="$config_dir/group.QVBURLShortenerKit.SharedUserDefaults.json"

# Nothing of the product's own backends may be reached from a test: its
# addresses point at a closed local port, where a connection fails at once.
export TESSALINE_API_URL=http://127.0.0.1:9
export TESSALINE_IDENTITY_URL=http://127.0.0.1:9
export TESSALINE_UPDATE_FEED_URL=http://127.0.0.1:9/linux.json

# Starts the local stand-in shortener $1, which writes each request's target
# as a line to $requests and answers GET /create.php in is.gd's JSON form.
# Sets $port.
requests=$log/requests
port=
start_stand_in() {
    touch "$requests"
    "$1" "$requests" >"$log/port" 2>"$log/fake.err" &
    fake_pid=$!
    poll 5 test -s "$log/port" || fail "the stand-in service did not start"
    port=$(cat "$log/port")
}
# The stand-in, with the is.gd preset pointed at it and a domain of that
# service made the default.
start_isgd_stand_in() {
    start_stand_in "$1"
    export TESSALINE_ISGD_URL=http://127.0.0.1:$port
    mkdir -p "$config_dir"
    cat >"$shared_file" <<'JSON'
{
    "integrations": {"$json": [{"base": {"id": "is.gd", "integrationID": "is.gd"}, "type": "isgd"}]},
    "selected-domain.id": {"$json": "is.gd"}
}
JSON
}
# Starts the identity service's and the link service's stand-ins $1 (see
# account_stand_ins.cpp) for the address $2, keeping their state in $state,
# and points the app at them.
state=$log/state
start_account_stand_ins() {
    mkdir -p "$state"
    "$1" "$2" "$state" >"$log/ports" 2>"$log/stand-ins.err" &
    fake_pid=$!
    poll 5 test -s "$log/ports" || fail "the stand-ins did not start"
    local identity_port api_port
    read -r identity_port api_port <"$log/ports"
    export TESSALINE_IDENTITY_URL=http://127.0.0.1:$identity_port
    export TESSALINE_API_URL=http://127.0.0.1:$api_port
}
request_count() { wc -l <"$requests"; }
# xclip waits for ever on an owner that goes away before it answers (a slow
# owner losing the clipboard to the app mid-read): a read gives up after 5 s.
clipboard() { timeout 5 xclip -selection clipboard -o 2>/dev/null; }
clipboard_is() { [[ $(clipboard) == "$1" ]]; }
clipboard_filled() { [[ -n $(clipboard) ]]; }
# Puts $1 on the clipboard as text.
copy() { printf '%s' "$1" | xclip -selection clipboard -i; }
requests_are() { [[ $(request_count) -eq $1 ]]; }
# The decoded url parameter of request $1 (1-based).
requested_address() {
    local target
    target=$(sed -n "$1p" "$requests")
    local value=${target#*url=}
    value=${value%%&*}
    printf '%b' "${value//%/\\x}"
}

# A user who has seen the introduction, so no window but the tray icon's
# shows up at start, and who closed the what's-new banner (it would stand
# between the panel's form and its rows). $1: further members of the
# standard settings (JSON). Call it after start_isgd_stand_in.
seed_settings() {
    mkdir -p "$config_dir"
    printf '{"onboarding_5.0_default_complete": true%s}\n' "${1:+, $1}" >"$standard_file"
    local dismissed='"ChangelogBanner.WebApp.didDismiss": true'
    if [[ -s $shared_file ]]; then
        sed -i "0,/{/s//{$dismissed, /" "$shared_file"
    else
        printf '{%s}\n' "$dismissed" >"$shared_file"
    fi
}

# The tray icon is the app's only visible window until something opens.
# Under trayer it is an XEmbed client re-parented into the tray.
icon=
find_icon() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" --classname tessaline 2>/dev/null); do
        if ! xwininfo -id "$w" -tree | grep -q 'Parent window id: .*(the root window)'; then
            icon=$w
            return 0
        fi
    done
    return 1
}
gone() { ! kill -0 "$pid" 2>/dev/null; }
stderr_has() { grep -qF "$1" "$log/first.err"; }

# $1: the app.
start_first() {
    "$1" 2>"$log/first.err" &
    pid=$!
    poll 10 find_icon || fail "no tray icon appeared"
}

# Ends with the first instance's exit code checked, and nothing of ours left.
expect_clean_exit() {
    poll 10 gone || fail "the app did not exit"
    local rc=0
    wait "$pid" || rc=$?
    [[ $rc -eq 0 ]] || fail "the app exited with $rc"
    pid=
    [[ -z $(pgrep -P $$ -x tessaline) ]] || fail "a tessaline process is left behind"
    [[ -z $(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'tessaline-*.sock') ]] || fail "the channel socket is left behind"
}

# Nothing of the app is on screen but its tray icon (the launch message
# has gone).
only_icon_visible() {
    [[ -z $(xdotool search --onlyvisible --pid "$pid" --classname tessaline 2>/dev/null | grep -vx "$icon") ]]
}
not_only_icon_visible() { ! only_icon_visible; }

# The launch message comes half a second after the start and stays three
# seconds; waits until it has come and gone.
wait_for_launch_message() {
    poll 5 not_only_icon_visible || fail "the launch message did not show"
    poll 10 only_icon_visible || fail "the launch message did not go away"
}

# The window role of window $1 (the app gives each kind of window its own:
# panel, history, settings, onboarding, sign-up, whats-new).
role_of() { xprop -id "$1" WM_WINDOW_ROLE 2>/dev/null | sed -n 's/^WM_WINDOW_ROLE(STRING) = "\(.*\)"$/\1/p'; }
# The app's visible window of the role $1, left in $found.
found=
find_role() {
    local w
    found=
    for w in $(xdotool search --onlyvisible --pid "$pid" --classname tessaline 2>/dev/null); do
        if [[ $(role_of "$w") == "$1" ]]; then
            found=$w
            return 0
        fi
    done
    return 1
}
# The keyboard focus, and the pop-up panel (left in $panel).
focused() { xdotool getwindowfocus -f 2>/dev/null; }
panel=
find_panel() { panel= && find_role panel && panel=$found; }
no_panel() { ! find_panel; }
panel_has_focus() { find_panel && [[ $(focused) == "$panel" ]]; }
# Empties the clipboard, presses Ctrl+C and waits a second for what it
# copies (left in $copied); true when that is $1.
copied=
copies() {
    printf '' | xclip -selection clipboard
    xdotool key ctrl+c
    poll 1 clipboard_filled
    copied=$(clipboard)
    [[ $copied == "$1" ]]
}
# Opens the panel from the tray icon, types the address $1 and presses
# Ctrl+Return until the stand-in is asked; fails unless $2 then is on the
# clipboard. The panel stays open.
make_link() {
    xdotool mousemove --window "$icon" 11 11 click 1
    poll 5 panel_has_focus || fail "the panel did not open: $(panel_state)"
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    # Create is back only when the last link's confirmation has gone.
    local before
    before=$(request_count)
    sent() { (( $(request_count) > before )); }
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        xdotool key ctrl+Return
        poll 1 sent && break
    done
    poll 10 clipboard_is "$2" || fail "the clipboard holds '$(clipboard)', not $2; requests: $(cat "$requests")"
}
# Whether a modal overlay is over the settings window (light scheme), read
# from its colours with $window_colors: the window's white and the tab bar's
# grey (background-secondary) fill most of it; a modal's dim turns the white
# around it into a grey.
tab_bar_pixels() { "$window_colors" "$settings" '#f2f3f5' 2>/dev/null | awk '{ print $2 }'; }
dimmed_pixels() { "$window_colors" "$settings" '#949495' 2>/dev/null | awk '{ print $2 }'; }
modal_open() { (( $(dimmed_pixels) >= 20000 )); }
modal_closed() { (( $(tab_bar_pixels) >= 20000 && $(dimmed_pixels) < 2000 )); }
# The settings window (left in $settings).
settings=
find_settings() { settings= && find_role settings && settings=$found; }
no_settings() { ! find_settings; }
settings_has_focus() { find_settings && [[ $(focused) == "$settings" ]]; }
# The panel by a click on the tray icon, then the settings by Ctrl+, as a
# user opens them. $1, if given, names the step in a failure.
open_settings_from_panel() {
    local step=${1:+$1: }
    xdotool mousemove --window "$icon" 11 11 click 1
    poll 5 panel_has_focus || fail "${step}the panel did not open: $(panel_state)"
    xdotool key ctrl+comma
    poll 10 settings_has_focus || fail "${step}Ctrl+, did not open the settings with the keyboard focus"
}
# The history window (left in $history).
history=
find_history() {
    history=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Links$' 2>/dev/null | head -1)
    [[ -n $history ]]
}
history_has_focus() { find_history && [[ $(focused) == "$history" ]]; }
no_history() { ! find_history; }
# What a failed wait for the Links window saw.
history_state() {
    local on
    on=$(focused)
    on="$on ('$(xdotool getwindowname "$on" 2>/dev/null)')"
    if find_history; then echo "the Links window $history is shown, the focus is on $on"; else echo "no Links window is shown, the focus is on $on"; fi
}
# Clicks at $2,$3 inside window $1, and gives it a moment. Only where the
# place itself is what a step checks: a control is clicked by its name.
click_in() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }

# Assistive tools on, as with a screen reader running, so that a step finds a
# control by its name with the accessibility tree $1 (accessibility_tree.cpp).
# The accessibility bus and its registry run before the app starts, as a
# desktop session starts them; an app that starts first is never listed.
a11y_tree=
use_accessibility() {
    a11y_tree=$1
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    "$a11y_tree" dump >/dev/null 2>&1
}
# Clicks the middle of the control on screen named $1 (of one of the AT-SPI
# roles $2, numbers separated by commas), once it is there, and gives it a
# moment. A window is titled like its selected tab: a tab is clicked by its
# role.
role_push_button=43
role_page_tab=37
role_radio_button=44
role_list_item=32
role_combo_box=11
role_dialog=16
role_notification=101
role_tab=$role_page_tab
# AT-SPI states.
state_checked=4
state_enabled=8
state_focused=12
state_selected=23
state_sensitive=24
extents=
named_on_screen() { extents=$("$a11y_tree" find "$@" 2>/dev/null); }
# The control on screen named $1 (of one of the roles $2) is in the state $3.
in_state() { "$a11y_tree" states "$1" "$2" 2>/dev/null | grep -qx "$3"; }
not_in_state() { named_on_screen "$1" "$2" && ! in_state "$@"; }
# The control on screen named $1 (of one of the roles $2) says it cannot act
# (neither enabled nor sensitive), or that it can (both).
greyed() { not_in_state "$1" "$2" "$state_enabled" && not_in_state "$1" "$2" "$state_sensitive"; }
usable() { in_state "$1" "$2" "$state_enabled" && in_state "$1" "$2" "$state_sensitive"; }
states_of() { "$a11y_tree" states "$@" 2>&1 | paste -sd ,; }
click_named() {
    poll 5 named_on_screen "$@" ||
        fail "no control named '$1' is on screen${2:+ as role $2}; the tree names: $("$a11y_tree" dump 2>&1 | cut -f2 | sort -u | paste -sd '|')"
    local x y width height
    read -r x y width height <<<"$extents"
    xdotool mousemove $(( x + width / 2 )) $(( y + height / 2 )) click 1
    sleep 0.3
}
# For a failure message: what is on screen and what has the focus.
panel_state() {
    if find_panel; then echo "the panel $panel is shown, the focus is on $(focused)"; else echo "no panel is shown, the focus is on $(focused)"; fi
}

# The settings window's Domains tab, and its Add button: the tab bar is one
# Tab stop, so Shift+Tab from the tab button wraps to the window's last
# control, Add. Need `key` and `type_text` of the calling script, and
# use_accessibility.
domains_tab() {
    click_named Domains "$role_tab"
    sleep 0.2
}
focus_add() { domains_tab; key shift+Tab; }

# Signs up as "$1 $2" <$3> in the sheet that Add opens while signed out
# (it opens with the keys in the first name), with the code the stand-in
# mailed; fails with $4 before each reason.
sign_up_from_domains_add() {
    focus_add
    key Return
    type_text "$1"
    key Return
    type_text "$2"
    key Return
    type_text "$3"
    key Return
    code_sent() { [[ -n $(tr -d '\n' <"$state/code" 2>/dev/null) ]]; }
    poll 10 code_sent || fail "$4no code was e-mailed: $(cat "$state/operations")"
    sleep 0.5
    type_text "$(tr -d '\n' <"$state/code")"
    key Return
    has_credentials() { grep -qs '"auth.tessaline.hasCredentials": *true' "$standard_file" "$shared_file"; }
    poll 10 has_credentials || fail "$4the sign-up in the sheet did not sign in"
}

# Window $1's size and place (X Y WIDTH HEIGHT, the window's own area) and
# its frame's (FX FY FW FH), in device pixels.
X= Y= WIDTH= HEIGHT= FX= FY= FW= FH=
measure() {
    local info l=0 r=0 t=0 b=0 extents
    info=$(xwininfo -id "$1") || return 1
    X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    WIDTH=$(sed -n 's/^ *Width: *//p' <<<"$info")
    HEIGHT=$(sed -n 's/^ *Height: *//p' <<<"$info")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/^[^=]*= //p' | tr -d ' ')
    [[ -n $extents ]] && IFS=, read -r l r t b <<<"$extents"
    FX=$((X - l)) FY=$((Y - t)) FW=$((WIDTH + l + r)) FH=$((HEIGHT + t + b))
}
