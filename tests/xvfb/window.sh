#!/usr/bin/env bash
# The built program in a real X server: its window's title, size, place and
# icon (from the file, and built in when the file is missing), Generate and
# Copy read back from outside through the X clipboard, Change text with typed
# and pasted text, a result far wider than the window (which keeps its size),
# and the result line's colours on the screen's pixels.
#
#   window.sh PROGRAM ICON
#
# Starts its own Xvfb on a free display and stops it, and the program, on
# exit. Exits 77 (skipped) only when Xvfb cannot be started; every other
# problem is a failure. With ZORVEND_SHOTS=DIR set it keeps its screenshots
# there.
#
# Finding the buttons: Qt draws its widgets inside the one X window, so X knows
# nothing of them. The window stacks, from its top edge and without spacing,
# the yellow result line, Copy, Generate, the entry (white inside) and Change
# text, each centred. The screenshot gives the yellow line's bottom and the
# entry's white rows on the window's centre column; the two equally high
# buttons fill the space between them, and Change text, as high again, follows
# the entry. Those centres are clicked. A wrong guess cannot pass: every click
# is checked by what it must change (the result line, the clipboard).
set -euo pipefail
export LC_ALL=C.UTF-8

. "$(dirname "$0")/../../scripts/xvfb.sh"
program=$(realpath "$1")
icon=$(realpath "$2")

skip() { echo "SKIP: $*"; exit 77; }
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$tmp/program.log" ]; then
    echo "--- the program's output:" >&2
    cat "$tmp/program.log" >&2
  fi
  exit 1
}

command -v Xvfb >/dev/null || skip "Xvfb is not installed (bash scripts/setup installs it)"
for tool in xdotool xclip xwininfo xprop import; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (bash scripts/setup installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid='' program_pid='' xclip_pid=''
stop() {
  local pid
  for pid in $xclip_pid $program_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  xclip_pid='' program_pid='' xvfb_pid=''
}
trap 'stop; rm -rf "$tmp"' EXIT

mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

# Starts Xvfb with one screen of WIDTH x HEIGHT on a free display.
start_x() { start_xvfb "$1x$2" || skip "Xvfb could not be started"; }

# Starts the program in directory DIR and sets `window` to its shown window.
start_program() {
  (cd "$1" && exec "$program") >"$tmp/program.log" 2>&1 &
  program_pid=$!
  local i ids
  for ((i = 0; i < 400; i++)); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended at start-up"
    if ids=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); then
      [ "$(wc -l <<<"$ids")" -eq 1 ] || fail "the program shows more than one window: $ids"
      window=$ids
      return
    fi
    sleep 0.05
  done
  fail "no window of the program appeared within 20 s"
}

# Checks the window's title, size and top-left corner.
check_geometry() {
  local x y info title
  x=$1 y=$2
  info=$(xwininfo -id "$window")
  local got_x got_y got_w got_h
  got_x=$(awk -F: '/Absolute upper-left X/ {print $2 + 0}' <<<"$info")
  got_y=$(awk -F: '/Absolute upper-left Y/ {print $2 + 0}' <<<"$info")
  got_w=$(awk -F: '/^ *Width/ {print $2 + 0}' <<<"$info")
  got_h=$(awk -F: '/^ *Height/ {print $2 + 0}' <<<"$info")
  [ "$got_w x $got_h" = "550 x 300" ] || fail "window is $got_w x $got_h, not 550 x 300 ($3)"
  [ "$got_x,$got_y" = "$x,$y" ] || fail "window's top-left is ($got_x,$got_y), not ($x,$y) ($3)"
  title=$(xdotool getwindowname "$window")
  [ "$title" = "Зорвенд" ] || fail "window title is '$title'"
}

# Checks that the window carries an icon for the window manager.
check_icon() {
  local sizes
  # The property is width, height and width x height pixels, for each picture.
  sizes=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON |
    awk -F'[=,] *' '/=/ { for (i = 2; i + 1 <= NF; i += 2 + $i * $(i + 1)) printf "%sx%s ", $i, $(i + 1) }')
  [ -n "$sizes" ] || fail "the window has no _NET_WM_ICON ($1)"
  echo "icon ($1): ${sizes% }"
}

# Prints the window's pixels as "x y r g b", one a line.
pixels() {
  if [ -n "${ZORVEND_SHOTS:-}" ]; then
    mkdir -p "$ZORVEND_SHOTS"
    import -window root "$ZORVEND_SHOTS/screen-$(date +%s.%N).png"
  fi
  local width
  width=$(xwininfo -id "$window" | awk -F: '/^ *Width/ {print $2 + 0}')
  import -window "$window" -depth 8 rgb:- | od -An -v -tu1 -w3 |
    awk -v w="$width" '{ print (NR - 1) % w, int((NR - 1) / w), $1, $2, $3 }'
}

# The result line: the top band of rows holding yellow (#ffff00), and the
# columns holding yellow in it. Prints "top bottom left right".
band() {
  awk '$3 == 255 && $4 == 255 && $5 == 0 { rows[$2] = 1; if (top == "" || $2 < top) top = $2 }
       END {
         if (top == "") { print "none"; exit }
         for (y = top; y in rows; y++) bottom = y
         print top, bottom }' <<<"$1" | {
    read -r top bottom
    [ "$top" = none ] && { echo none; return; }
    awk -v t="$top" -v b="$bottom" '$2 >= t && $2 <= b && $3 == 255 && $4 == 255 && $5 == 0 {
          if (left == "" || $1 < left) left = $1; if ($1 > right) right = $1 }
        END { print t, b, left, right }' <<<"$1"
  }
}

# Checks that the result line, rows TOP..BOTTOM and columns LEFT..RIGHT, is
# green text on yellow: every pixel yellow, green (#008000) or a blend of the
# two, most of them yellow, and enough of them green or nearly (the glyphs'
# edges are blended; Qt::green, #00ff00, would blend to no dark pixel at all).
check_colours() {
  local verdict
  verdict=$(awk -v t="$1" -v b="$2" -v l="$3" -v r="$4" '
    $2 >= t && $2 <= b && $1 >= l && $1 <= r {
      if ($3 == 255 && $4 == 255 && $5 == 0) yellow++
      else if ($3 <= 64 && $4 <= 160 && $5 == 0) green++
      else if (!($5 == 0 && $4 >= 128 && $4 >= $3)) { if (!bad) first = $1 "," $2 ": " $3 "," $4 "," $5; bad++ }
      all++ }
    END { printf "%d %d %d %d %s\n", all, yellow, green, bad, first }' <<<"$5")
  read -r all yellow green bad first <<<"$verdict"
  [ "$bad" -eq 0 ] || fail "$bad pixels of the result line are neither yellow, green nor a blend of them, e.g. ($first)"
  [ "$green" -ge 10 ] || fail "the result line has $green pixels at or near green (#008000): its text is not green"
  [ "$((yellow * 2))" -gt "$all" ] || fail "only $yellow of the result line's $all pixels are yellow (#ffff00)"
  echo "result line: $all pixels, $yellow yellow, $green green or nearly, the rest blends of the two"
}

# Waits until the rows 0..BOTTOM of the window (the result line) differ from
# those of the pixels BEFORE; prints the window's pixels. A button's hover
# look does not count.
wait_repaint() {
  local now end=$((SECONDS + 10)) was
  was=$(awk -v b="$2" '$2 <= b' <<<"$1")
  while ((SECONDS < end)); do
    now=$(pixels)
    [ "$(awk -v b="$2" '$2 <= b' <<<"$now")" != "$was" ] && { printf '%s\n' "$now"; return; }
    sleep 0.05
  done
  fail "the result line did not change within 10 s of a click on $3"
}

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

# Reads the clipboard until it holds something accepted by CHECK (a function
# of the words), for up to 10 s: Qt takes the selection only once it has
# handled the click, and xclip needs the program alive to answer.
read_clipboard() {
  local text end=$((SECONDS + 10))
  while ((SECONDS < end)); do
    text=$(timeout 5 xclip -o -selection clipboard -target UTF8_STRING 2>/dev/null) || text=
    if "$1" "$text"; then
      clipboard=$text
      return
    fi
    sleep 0.05
  done
  fail "the clipboard holds '${text:0:200}', $2"
}

# Whether TEXT is 6 to 11 words joined by single spaces, each of the words ALLOWED.
phrase_of() {
  local words w
  read -r -a words <<<"$1"
  [ "${#words[@]}" -ge 6 ] && [ "${#words[@]}" -le 11 ] || return 1
  [ "${words[*]}" = "$1" ] || return 1
  for w in "${words[@]}"; do [[ " $2 " == *" $w "* ]] || return 1; done
}
sample_phrase() { phrase_of "$1" "привет всем вы на канале тралми фосквей и соверма сво"; }
alternating() {
  phrase_of "$1" "a b" || return 1
  local words i
  read -r -a words <<<"$1"
  for ((i = 1; i < ${#words[@]}; i++)); do [ "${words[i]}" != "${words[i - 1]}" ] || return 1; done
}
long_word=$(printf 'длинное%.0s' {1..300})  # 2100 characters
long_phrase() { phrase_of "$1" "$long_word"; }

# 1. A 1920 x 1080 screen, the icon file in the working directory: the window
# and the three commands.
start_x 1920 1080
mkdir "$tmp/work"
cp "$icon" "$tmp/work/ailogo.ico"
start_program "$tmp/work"
check_geometry 685 390 "1920 x 1080 screen"
check_icon "from ./ailogo.ico"

# The first paint may come a moment after the window is mapped.
end=$((SECONDS + 10))
while ((SECONDS < end)); do
  screen=$(pixels)
  read -r top bottom left right <<<"$(band "$screen")"
  [ "$top" != none ] && break
  sleep 0.05
done
[ "$top" != none ] || fail "no yellow result line on the screen"
check_colours "$top" "$bottom" "$left" "$right" "$screen"

centre=$((550 / 2))
read -r white_top white_bottom <<<"$(awk -v x="$centre" -v below="$bottom" '
  $1 == x && $2 > below && $3 == 255 && $4 == 255 && $5 == 255 {
    if (top == "") top = $2; else if ($2 != last + 1) exit
    last = $2 }
  END { print top, last }' <<<"$screen")"
[ -n "$white_top" ] || fail "no white entry below the result line on the window's centre column"
pair=$((white_top - bottom - 1))  # Copy and Generate, one above the other
copy_y=$((bottom + 1 + pair / 4))
generate_y=$((bottom + 1 + pair * 3 / 4))
entry_y=$(((white_top + white_bottom) / 2))
change_y=$((white_bottom + 3 + pair / 4))
echo "buttons at x $centre: Copy y $copy_y, Generate y $generate_y, entry y $entry_y, Change text y $change_y"

click "$centre" "$generate_y"
screen=$(wait_repaint "$screen" "$bottom" Generate)
read -r top bottom left right <<<"$(band "$screen")"
check_colours "$top" "$bottom" "$left" "$right" "$screen"
click "$centre" "$copy_y"
read_clipboard sample_phrase "not 6 to 11 words of the sample after Generate and Copy"
echo "Generate, Copy: '$clipboard'"

click "$centre" "$entry_y"
xdotool type --delay 10 "a b a"
click "$centre" "$change_y"
click "$centre" "$generate_y"
click "$centre" "$copy_y"
read_clipboard alternating "not alternating a and b after Change text with 'a b a', Generate and Copy"
echo "Change text 'a b a', Generate, Copy: '$clipboard'"

# A pasted text of two long words: the result line grows far wider than the
# window, and the window keeps its size.
printf '%s %s' "$long_word" "$long_word" | xclip -quiet -i -selection clipboard >/dev/null 2>&1 &
xclip_pid=$!
is_source() { [ "$1" = "$long_word $long_word" ]; }
read_clipboard is_source "not the text just put there by xclip"
click "$centre" "$entry_y"
xdotool key ctrl+a ctrl+v
click "$centre" "$change_y"
screen=$(pixels)
click "$centre" "$generate_y"
screen=$(wait_repaint "$screen" "$bottom" "Generate on the long text")
sleep 0.3  # room for a resize the long line might wrongly cause
check_geometry 685 390 "after a result far wider than the window"
screen=$(pixels)
read -r top bottom left right <<<"$(band "$screen")"
[ "$top" != none ] || fail "no yellow result line on the screen after the long result"
check_colours "$top" "$bottom" "$left" "$right" "$screen"
click "$centre" "$copy_y"
read_clipboard long_phrase "not 6 to 11 of the long pasted words after Change text, Generate and Copy"
echo "pasted text of two ${#long_word}-character words, Change text, Generate, Copy: ${#clipboard} characters"
stop

# 2. A screen 549 wide: x = -0.5 truncated toward zero.
start_x 549 768
start_program "$tmp/work"
check_geometry 0 234 "549 x 768 screen"
stop

# 3. A screen 499 wide and 298 high, started where there is no ailogo.ico: the
# window starts beyond the left and top edges, and still has its icon.
start_x 499 298
mkdir "$tmp/empty"
start_program "$tmp/empty"
check_geometry -25 -1 "499 x 298 screen"
check_icon "built in, no ./ailogo.ico"
stop
echo "PASS"
