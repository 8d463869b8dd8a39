#!/usr/bin/env bash
# Links made where no journal can be written, in a throwaway desktop (run
# inside scripts/with-desktop): the journals' folders in the state folder
# and in the cache folder are open to other users, as a folder left behind
# by a run with sudo can be. On a local stand-in for is.gd:
#   1. with 30,000 links stored (a write of them takes a while), a link
#      made from the panel is in the store's file by the time the
#      clipboard has it: the app killed (SIGKILL) right then, the file
#      holds it, and the next start has it;
#   2. the panel says, in a line the screen reader reads too, that no
#      journal can be written; once the folders are mended, the line goes
#      by itself.
#   unjournaled_link.sh PATH-TO-TESSALINE PATH-TO-FAKE-SHORTENER PATH-TO-ACCESSIBILITY-TREE
set -uo pipefail
app=$1
fake=$2
. "$(dirname "$0")/e2e_lib.sh"

use_accessibility "$3"
start_isgd_stand_in "$fake"
seed_settings
journals=("${XDG_STATE_HOME:-$HOME/.local/state}/Tessa Line/journals"
          "${XDG_CACHE_HOME:-$HOME/.cache}/Tessa Line/journals")
for folder in "${journals[@]}"; do
    mkdir -p "$folder"
    chmod 0777 "$folder"
done
# A heavy user's history, newest first, as the app writes it.
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Tessa Line/Tessa Line"
mkdir -p "$data_dir"
awk 'BEGIN {
    printf "{\"is.gd-history\": {\"$json\": {\"history\":["
    for (i = 0; i < 30000; i++)
        printf "%s{\"date\":%d,\"destinationURL\":\"https://example.org/old-%d\",\"domain\":{\"displayName\":\"is.gd\",\"features\":3,\"id\":\"is.gd\",\"name\":\"is.gd\",\"serviceID\":\"is.gd\"},\"id\":\"old-%d\",\"shortURL\":\"https://is.gd/old%d\",\"slug\":\"old%d\",\"tags\":[]}", (i ? "," : ""), 750000000 - 60 * i, i, i, i, i
    printf "],\"tags\":[]}}}\n"
}' >"$data_dir/cloud-store.json"
stored() { grep -rlF --include=cloud-store.json "$1" "${XDG_DATA_HOME:-$HOME/.local/share}" >/dev/null 2>&1; }
# The panel's line (a label, as the bubble that says it once is not), as
# the string table has it, on screen: no journal, and for each folder that
# others can write in, that they can and what stops them.
table="$(dirname "$0")/../../TessalineKit/resources/strings/en.json"
string() { sed -n "s/^  \"$1\": \"\(.*\)\",\{0,1\}\$/\1/p" "$table"; }
notice=$(string storage.unjournaled)
[[ -n $notice ]] || fail "the line's text is not in the string table"
# The folders below the home as "~/…", and for a shell as ~/'…'.
notice=${notice//%1/"~${journals[0]#"$HOME"}"}
notice=${notice//%2/"~${journals[1]#"$HOME"}"}
for folder in "${journals[@]}"; do
    sentence=$(string storage.folder.others-write)
    [[ -n $sentence ]] || fail "the words for a folder others can write in are not in the string table"
    sentence=${sentence//%1/"~${folder#"$HOME"}"}
    sentence=${sentence//%2/"~/'${folder#"$HOME/"}'"}
    notice+=" $sentence"
done
role_label=29
notice_shown() { named_on_screen "$notice" "$role_label"; }
# Whether $extents lie inside the panel.
in_panel() {
    local x y width height X Y WIDTH HEIGHT
    read -r x y width height <<<"$extents"
    eval "$(xdotool getwindowgeometry --shell "$panel" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    (( x >= X && y >= Y && x + width <= X + WIDTH && y + height <= Y + HEIGHT ))
}

# 1. Killed as the clipboard gets the link.
start_first "$app"
wait_for_launch_message
make_link 'https://example.org/kept-without-a-journal' 'https://is.gd/e2e1'
kill -KILL "$pid"
wait "$pid" 2>/dev/null
stored 'https://is.gd/e2e1' || fail "1: the link on the clipboard is not in the store's file"
echo "1. the link was in the store's file when the clipboard had it: ok"

# 2. The next link finds no journal either: the panel says so, until mended.
start_first "$app"
wait_for_launch_message
make_link 'https://example.org/second' 'https://is.gd/e2e2'
stored 'https://is.gd/e2e1' && stored 'https://is.gd/old29999' || fail "2: the links of the killed app are gone"
poll 5 notice_shown || fail "2: the panel does not say that no journal can be written"
in_panel || fail "2: the line is at $extents, outside the panel"
for folder in "${journals[@]}"; do chmod 0700 "$folder"; done
poll 20 eval '! notice_shown' || fail "2: the line stayed after the folders were mended"
echo "2. the panel's line while no journal can be written, gone once mended: ok"

xdotool key Escape
kill -TERM "$pid"
expect_clean_exit
echo "unjournaled link: ok"
