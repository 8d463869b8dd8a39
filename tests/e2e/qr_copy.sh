#!/usr/bin/env bash
# The QR code of a link, copied from the history window of the real app in a
# throwaway desktop (run inside scripts/with-desktop):
#   1. a link made from the pop-up panel's form (on a local stand-in for
#      is.gd);
#   2. Ctrl+L in the panel opens the history window; Down selects the link;
#   3. Ctrl+I opens its QR sheet, and Ctrl+C there copies the code: the
#      clipboard then holds an image/png whose code reads the short address;
#   4. Escape closes the sheet, and the window's Ctrl+C copies the address
#      again.
#   qr_copy.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"

command -v zbarimg >/dev/null || fail "zbarimg is missing: scripts/setup installs zbar-tools"
start_isgd_stand_in "$fake"

targets() { xclip -selection clipboard -t TARGETS -o 2>/dev/null; }
holds_png() { targets | grep -qx 'image/png'; }
png=$log/copied.png
decoded=
reads_link() {
    xclip -selection clipboard -t image/png -o >"$png" 2>/dev/null || return 1
    decoded=$(zbarimg --quiet --raw -Sdisable -Sqrcode.enable "$png" 2>/dev/null)
    [[ $decoded == "$1" ]]
}

seed_settings
start_first "$app"
wait_for_launch_message

# 1. A link from the panel's form.
xdotool mousemove --window "$icon" 11 11 click 1
poll 5 panel_has_focus || fail "1: the panel did not open"
xdotool key ctrl+a
xdotool type --delay 20 'https://example.org/qr-code-link'
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool key ctrl+Return
    poll 1 clipboard_is https://is.gd/e2e1 && break
done
clipboard_is https://is.gd/e2e1 || fail "1: the clipboard holds '$(clipboard)'; requests: $(cat "$requests")"
echo "1. a link from the panel: ok"

# 2. The history window with the link selected: its Ctrl+C copies it.
xdotool key ctrl+l
poll 10 history_has_focus || fail "2: Ctrl+L did not open the history window with the keyboard focus: $(history_state)"
selected=
for _ in 1 2 3 4 5; do
    xdotool key Down
    printf '' | xclip -selection clipboard
    xdotool key ctrl+c
    poll 1 clipboard_filled && clipboard_is https://is.gd/e2e1 && { selected=1; break; }
done
[[ -n $selected ]] || fail "2: no link was selected (Ctrl+C copied '$(clipboard)')"
echo "2. history window with the link selected: ok"

# 3. The QR sheet, and its image on the clipboard.
printf '' | xclip -selection clipboard
xdotool key ctrl+i
sleep 0.5
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool key ctrl+c
    poll 2 holds_png && break
done
holds_png || fail "3: the clipboard holds no image/png (targets: $(targets | tr '\n' ' '))"
poll 5 reads_link https://is.gd/e2e1 || fail "3: the copied image reads '$decoded', not https://is.gd/e2e1"
# The PNG header's width and height: 2000 (0x7d0) each.
size=$(head -c 24 "$png" | tail -c 8 | od -An -tx1 | tr -d ' \n')
[[ $size == 000007d0000007d0 ]] || fail "3: the copied image's size is $size (hex), not 2000 x 2000"
echo "3. QR sheet: the image on the clipboard reads the link: ok"

# 4. Escape closes the sheet; the window's copy works again.
xdotool key Escape
for _ in 1 2 3 4 5 6 7 8 9 10; do
    printf '' | xclip -selection clipboard
    xdotool key ctrl+c
    poll 1 clipboard_filled && clipboard_is https://is.gd/e2e1 && break
done
clipboard_is https://is.gd/e2e1 || fail "4: after Escape, Ctrl+C copied '$(clipboard)'"
find_history || fail "4: Escape in the sheet closed the window"
echo "4. sheet closed: ok"

kill -TERM "$pid"
expect_clean_exit
