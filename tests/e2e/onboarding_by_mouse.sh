#!/usr/bin/env bash
# A new user on a screen scaled to 200 % (QT_SCALE_FACTOR=2) with a window
# manager finishes the introduction with the mouse alone (run inside
# scripts/with-desktop, on its 1280x800 screen or a --screen of another
# size): on each page the wheel scrolls until its main button (the primary
# blue fill, in the dark scheme where the focus ring's blue is another) lies
# wholly in the window, and a click presses it; a click on the
# finish page ends the introduction, which is then remembered.
#   onboarding_by_mouse.sh PATH-TO-TESSALINE PATH-TO-WINDOW-COLORS
set -uo pipefail
app=$1
window_colors=$2
. "$(dirname "$0")/e2e_lib.sh"

export QT_SCALE_FACTOR=2 TESSALINE_COLOR_SCHEME=dark
start_window_manager
[[ ! -e $standard_file ]] || fail "the home is not fresh"
completed() { grep -q '"onboarding_5.0_default_complete": true' "$standard_file" 2>/dev/null; }
onboarding=
find_onboarding() { find_role onboarding && onboarding=$found; }
no_onboarding() { ! find_role onboarding; }

# The window's size in its pixels (WIDTH, HEIGHT), and the box of its main
# button's fill (BX BY BW BH; BW 0 when none shows).
WIDTH= HEIGHT= BX= BY= BW= BH=
button_shown() {
    local info
    info=$(xwininfo -id "$onboarding") || return 1
    WIDTH=$(sed -n 's/^ *Width: *//p' <<<"$info")
    HEIGHT=$(sed -n 's/^ *Height: *//p' <<<"$info")
    # In the screen's own pixels, as the window's are.
    read -r _ _ BX BY BW BH <<<"$(env -u QT_SCALE_FACTOR "$window_colors" "$onboarding" '#3f7cf0' 2>/dev/null)"
    (( BW > 0 && BY > 0 && BY + BH < HEIGHT ))
}
# Turns the wheel over the window until its main button lies wholly in it,
# then clicks the button's middle; $1 names the page in messages.
press_main_button() {
    local i
    for (( i = 0; i < 30; i++ )); do
        button_shown && break
        xdotool mousemove --window "$onboarding" $(( WIDTH / 2 )) $(( HEIGHT / 2 )) click 5
        sleep 0.2
    done
    sleep 0.5  # where a flick ends
    button_shown || fail "$1: the main button is out of reach (window ${WIDTH}x${HEIGHT}, fill ${BW}x${BH} at $BX,$BY)"
    echo "$1: the main button ${BW}x${BH} at $BX,$BY in the ${WIDTH}x${HEIGHT} window"
    xdotool mousemove --window "$onboarding" $(( BX + BW / 2 )) $(( BY + BH / 2 )) click 1
    sleep 1  # the page's transition
}

start_first "$app"
poll 10 find_onboarding || fail "the onboarding did not open"
sleep 1
press_main_button "the landing page"
press_main_button "the get-started page"
button_shown && fail "the finish page still shows a main button: the click on Continue did nothing"
xdotool mousemove --window "$onboarding" $(( WIDTH / 2 )) $(( HEIGHT / 2 )) click 1
poll 10 no_onboarding || fail "a click on the finish page did not end the introduction"
poll 5 completed || fail "finishing was not remembered: $(cat "$standard_file" 2>/dev/null)"
echo "the introduction finished by mouse: ok"
kill -TERM "$pid"
expect_clean_exit
