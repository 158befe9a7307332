#!/usr/bin/env bash
# The Windows program of the bundle, zorvend.exe, under Wine in a real X
# server: its window's title, size, place on the screen Wine reports and
# icon; Generate changing the result line on the screen's pixels; Copy
# putting a phrase of the sample on the X clipboard; a text pasted into the
# entry, Change text and Generate giving words of that text; the entry's
# context menu in Qt's Russian texts. Then the place on two more screens.
#
#   window.sh BUNDLE WINDOW_INFO
#
# BUNDLE is the installed bundle's folder; WINDOW_INFO the test's Windows
# program that prints what Windows knows of the window (window_info.cpp).
# Starts its own Xvfb and stops it, and the program, on exit. Exits 77
# (skipped) only when Xvfb or Wine cannot be started. With ZORVEND_SHOTS=DIR
# set it keeps its screenshots there.
set -euo pipefail
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/xvfb.sh"
. "$here/../../scripts/drive.sh"
. "$here/../../scripts/wine-env.sh"
bundle=$(realpath "$1")
window_info=$(realpath "$2")
icon_file=$here/../../assets/ailogo.ico

skip() { echo "SKIP: $*"; exit 77; }
fail() {
  echo "FAIL: $*" >&2
  [ -s "$tmp/program.log" ] && { echo "--- the program's output:" >&2; cat "$tmp/program.log" >&2; }
  exit 1
}
command -v Xvfb >/dev/null || skip "Xvfb is not installed (bash scripts/setup installs it)"
command -v wine >/dev/null || skip "Wine is not installed (bash scripts/setup --windows installs it)"

tmp=$(mktemp -d)
xvfb_pid='' program_pid='' xclip_pid=''
stop() {
  local pid
  for pid in $xclip_pid $program_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # Wine keeps its idea of the screen while its server lives: each screen
  # gets a server of its own.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  xclip_pid='' program_pid='' xvfb_pid=''
}
trap 'stop; rm -rf "$tmp"' EXIT
# A Wine prefix of the test's own, copied from the project's.
wine_prefix_ready || skip "the Wine prefix could not be made"
cp -a "$WINEPREFIX" "$tmp/prefix"
export WINEPREFIX=$tmp/prefix

# Starts the program of BUNDLE in BUNDLE, as its shortcuts do, and sets
# `window` to its X window (its inner area, which Wine shows without a frame).
start_program() {
  (cd "$1" && exec wine ./zorvend.exe) >"$tmp/program.log" 2>&1 &
  program_pid=$!
  local i ids
  for ((i = 0; i < 600; i++)); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended at start-up"
    if ids=$(xdotool search --onlyvisible --name '^Зорвенд$' 2>/dev/null); then
      [ "$(wc -l <<<"$ids")" -eq 1 ] || fail "the program shows more than one window: $ids"
      window=$ids
      return
    fi
    sleep 0.05
  done
  fail "no window of the program appeared within 30 s"
}

# Checks the window's size, and that its top-left corner (its frame's
# visible left edge, which is its inner area's, and its frame's top) is at X
# Y of the screen W x H as Windows reports them.
check_place() {
  local info
  info=$(wine "$window_info" | tr -d "\r") || fail "window_info found no window"
  echo "$info" | sed 's/^/  windows: /'
  grep -qx "screen $3 $4" <<<"$info" || fail "Windows reports another screen than $3 x $4"
  grep -qx "client 550 300" <<<"$info" || fail "the window's inner area is not 550 x 300"
  local at_x frame_y
  at_x=$(awk '$1 == "client_at" {print $2}' <<<"$info")
  frame_y=$(awk '$1 == "frame" {print $3}' <<<"$info")
  [ "$at_x,$frame_y" = "$1,$2" ] || fail "the window starts at ($at_x,$frame_y), not ($1,$2), on $3 x $4"
  local x_info
  x_info=$(xwininfo -id "$window")
  [ "$(awk -F: '/^ *Width/ {print $2 + 0}' <<<"$x_info")x$(awk -F: '/^ *Height/ {print $2 + 0}' <<<"$x_info")" = 550x300 ] ||
    fail "the X window is not 550 x 300"
}

# Checks that the X window's icon (_NET_WM_ICON, which Wine makes from the
# icons the program gives its window) holds the 16 and 32 pixel pictures, and
# that its 32 pixel one is that of assets/ailogo.ico, the bundle's file and
# the program's built-in copy alike: each channel within 8 of it on average.
check_icon() {
  local property sizes difference
  property=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON)
  sizes=$(awk -F'[=,] *' '/=/ { for (i = 2; i + 1 <= NF; i += 2 + $i * $(i + 1)) printf "%sx%s ", $i, $(i + 1) }' <<<"$property")
  [[ " $sizes" == *" 32x32 "* && " $sizes" == *" 16x16 "* ]] || fail "the window's icon has the pictures '$sizes', not 16 and 32 pixels ($1)"
  # The 32 pixel picture's pixels as ARGB numbers, then the file's as RGBA bytes.
  difference=$( {
    awk -F'[=,] *' '/=/ { for (i = 2; i + 1 <= NF; i += 2 + $i * $(i + 1)) if ($i == 32 && $(i + 1) == 32) {
        for (k = 0; k < 1024; k++) print $(i + 2 + k); exit } }' <<<"$property"
    convert "$icon_file[1]" -depth 8 rgba:- | od -An -v -tu1 -w4
  } | awk 'NR <= 1024 { v = $1; a[NR] = int(v / 16777216) % 256; r[NR] = int(v / 65536) % 256; g[NR] = int(v / 256) % 256; b[NR] = v % 256; next }
           { k = NR - 1024; d += abs(r[k] - $1) + abs(g[k] - $2) + abs(b[k] - $3) + abs(a[k] - $4) }
           function abs(x) { return x < 0 ? -x : x }
           END { printf "%d", d / (1024 * 4) }')
  [ "$difference" -le 8 ] || fail "the window's 32 pixel icon is not the program's icon ($1): each channel differs by $difference on average"
  echo "icon ($1): ${sizes% }, the 32 pixel picture within $difference of the icon file's"
}

# The window's first paint may come a moment after it is mapped.
first_paint() {
  local end=$((SECONDS + 20))
  while ((SECONDS < end)); do
    screen=$(pixels)
    read -r top bottom left right <<<"$(band "$screen")"
    [ "$top" != none ] && return
    sleep 0.1
  done
  fail "no yellow result line on the window"
}

# Clicks Generate until the result line changes; sets `screen`.
generate() {
  local end=$((SECONDS + 20)) was
  was=$(awk -v b="$bottom" '$2 <= b' <<<"$screen")
  while ((SECONDS < end)); do
    click "$centre" "$generate_y"
    sleep 0.2
    screen=$(pixels)
    [ "$(awk -v b="$bottom" '$2 <= b' <<<"$screen")" != "$was" ] && return
  done
  fail "the result line did not change within 20 s of clicks on Generate ($1)"
}

# Clicks Copy and reads the X clipboard until CHECK accepts it; sets `clipboard`.
copy() {
  local text end=$((SECONDS + 20))
  while ((SECONDS < end)); do
    click "$centre" "$copy_y"
    text=$(timeout 5 xclip -o -selection clipboard -target UTF8_STRING 2>/dev/null) || text=
    if "$1" "$text"; then
      clipboard=$text
      return
    fi
    sleep 0.2
  done
  fail "the clipboard holds '${text:0:200}': $2"
}

# Whether TEXT is 6 to 11 words joined by single spaces, each of the words ALLOWED.
phrase_of() {
  local words w
  read -r -a words <<<"$1"
  [ "${#words[@]}" -ge 6 ] && [ "${#words[@]}" -le 11 ] && [ "${words[*]}" = "$1" ] || return 1
  for w in "${words[@]}"; do [[ " $2 " == *" $w "* ]] || return 1; done
}
sample_phrase() { phrase_of "$1" "привет всем вы на канале тралми фосквей и соверма сво"; }
pasted_phrase() { phrase_of "$1" "ёж уж жук"; }

# The screen's pixels of the context menu that opens over the entry at its
# left end: the rectangle below the click, in RGB bytes.
menu_shot() {
  xdotool mousemove --window "$window" $((centre - 200)) "$entry_y" click 3
  sleep 1.5
  local x y
  read -r x y <<<"$(xwininfo -id "$window" | awk -F: '/Absolute upper-left X/ {x = $2 + 0} /Absolute upper-left Y/ {y = $2 + 0} END {print x, y}')"
  [ -z "${ZORVEND_SHOTS:-}" ] || { mkdir -p "$ZORVEND_SHOTS"; import -window root "$ZORVEND_SHOTS/menu-$1.png"; }
  import -window root -crop "260x220+$((x + centre - 200))+$((y + entry_y))" -depth 8 rgb:"$tmp/menu-$1.rgb"
  xdotool key Escape
}

# 1. A 1920 x 1080 screen.
start_xvfb 1920x1080 || skip "Xvfb could not be started"
start_program "$bundle"
check_place 685 390 1920 1080
check_icon "from ./ailogo.ico"
first_paint
# Windows's buttons are white inside: the entry is found beside them.
find_widgets "$screen" 200 || fail "no white entry below the result line on the window's centre column"
echo "widgets at x $centre: Copy y $copy_y, Generate y $generate_y, entry y $entry_y, Change text y $change_y"
[ -z "${ZORVEND_SHOTS:-}" ] || { mkdir -p "$ZORVEND_SHOTS"; import -window root "$ZORVEND_SHOTS/start.png"; }

generate "the sample"
copy sample_phrase "not 6 to 11 words of the sample after Generate and Copy"
echo "Generate, Copy: '$clipboard'"

# A text put on the X clipboard by another program, pasted into the entry.
printf 'ёж уж жук уж ёж жук ёж' | xclip -quiet -i -selection clipboard >/dev/null 2>&1 &
xclip_pid=$!
sleep 0.5
click "$centre" "$entry_y"
xdotool key ctrl+a ctrl+v
sleep 0.5
click "$centre" "$change_y"
# Generate waits while Change text builds the chain: the first result that
# shows is of the new chain.
generate "the pasted text"
copy pasted_phrase "not 6 to 11 words of the pasted text after Change text, Generate and Copy"
echo "pasted text, Change text, Generate, Copy: '$clipboard'"

menu_shot russian
stop

# The same menu without Qt's Russian texts in the bundle: it must look otherwise.
cp -r "$bundle" "$tmp/untranslated"
rm "$tmp/untranslated/translations/qtbase_ru.qm"
start_xvfb 1920x1080 || skip "Xvfb could not be started"
start_program "$tmp/untranslated"
first_paint
menu_shot untranslated
stop
cmp -s "$tmp/menu-russian.rgb" "$tmp/menu-untranslated.rgb" &&
  fail "the context menu looks the same with and without Qt's Russian texts"
echo "context menu: drawn otherwise than without Qt's Russian texts"

# 2. Other screens: a fraction truncated toward zero, and a narrow screen.
start_xvfb 1365x768 || skip "Xvfb could not be started"
start_program "$bundle"
check_place 407 234 1365 768
stop
mkdir "$tmp/no-icon"
cp -r "$bundle" "$tmp/no-icon/bundle"
rm "$tmp/no-icon/bundle/ailogo.ico"
start_xvfb 549x768 || skip "Xvfb could not be started"
start_program "$tmp/no-icon/bundle"
check_place 0 234 549 768
check_icon "built in, no ./ailogo.ico"
stop
echo "PASS"
