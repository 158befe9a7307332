#!/usr/bin/env bash
# The built program in a real X server: its window's title, size, place and
# icon (from the file, and built in when the file is missing), Generate and
# Copy read back from outside through the X clipboard, Change text with typed
# and pasted text, a result far wider than the window (which keeps its size),
# the result line's colours on the screen's pixels, a 5 MB paste whose end
# shows typing at the cursor, text files dropped on the entry and on the
# window through XDND (one named with '#', '%' and spaces), and the X primary
# selection. Then a pasted 50 MB text:
# Change text under a memory limit too tight for it (a box, the earlier chain
# kept), a second paste under such a limit (a box, the entry's text kept),
# Change text for real while the window keeps answering, and the window
# closed during a build (the program ends cleanly).
#
#   window.sh PROGRAM ICON XWIN XDND_DROP
#
# XWIN and XDND_DROP are the test's X clients (tests/xvfb/xwin.cpp, xdnd_drop.cpp).
#
# Starts its own Xvfb on a free display and stops it, and the program, on
# exit. Exits 77 (skipped) only when Xvfb cannot be started; every other
# problem is a failure. With ZORVEND_SHOTS=DIR set it keeps its screenshots
# there.
#
# The buttons are found on the screen's pixels (scripts/drive.sh). A wrong
# guess cannot pass: every click is checked by what it must change (the
# result line, the clipboard).
set -euo pipefail
export LC_ALL=C.UTF-8

. "$(dirname "$0")/../../scripts/xvfb.sh"
. "$(dirname "$0")/../../scripts/drive.sh"
program=$(realpath "$1")
icon=$(realpath "$2")
xwin=$(realpath "$3")
xdnd_drop=$(realpath "$4")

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
for tool in xdotool xclip xwininfo xprop import prlimit; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (bash scripts/setup installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid='' program_pid='' xclip_pid='' xwin_pid=''
stop() {
  local pid
  for pid in $xwin_pid $xclip_pid $program_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  xwin_pid='' xclip_pid='' program_pid='' xvfb_pid=''
}
trap 'stop; rm -rf "$tmp"' EXIT

mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime QT_QPA_PLATFORM=xcb
# Under AddressSanitizer, an allocation beyond a memory limit fails as
# without it (std::bad_alloc) instead of ending the program with a report.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1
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
# those of the pixels BEFORE, for up to SECONDS; prints the window's pixels.
# A button's hover look does not count. Returns 1 when nothing changed.
repainted() {
  local now end=$((SECONDS + $3)) was
  was=$(awk -v b="$2" '$2 <= b' <<<"$1")
  while ((SECONDS < end)); do
    now=$(pixels)
    [ "$(awk -v b="$2" '$2 <= b' <<<"$now")" != "$was" ] && { printf '%s\n' "$now"; return; }
    sleep 0.05
  done
  return 1
}

# Clicks Generate until the result line differs from that of the pixels
# BEFORE, for up to 10 s; prints the window's pixels. Change text clicked just
# before may still be building its chain, and Generate waits for it.
wait_repaint() {
  local end=$((SECONDS + 10))
  while ((SECONDS < end)); do
    click "$centre" "$generate_y"
    repainted "$1" "$2" 1 && return
  done
  fail "the result line did not change within 10 s of clicks on $3"
}

# Prints the clipboard, waiting up to SECONDS (5) for its owner to answer.
clipboard_text() {
  timeout "${1:-5}" xclip -o -selection clipboard -target UTF8_STRING 2>/dev/null
}

# Reads the clipboard until it holds something accepted by CHECK (a function
# of the words), for up to SECONDS (10): Qt takes the selection only once it
# has handled the click, and xclip needs the program alive to answer.
read_clipboard() {
  local text end=$((SECONDS + ${3:-10}))
  while ((SECONDS < end)); do
    text=$(clipboard_text) || text=
    if "$1" "$text"; then
      clipboard=$text
      return
    fi
    sleep 0.05
  done
  fail "the clipboard holds '${text:0:200}', $2"
}

# Clicks Generate and Copy and reads the clipboard until it holds something
# accepted by CHECK, for up to 10 s; Change text clicked just before may still
# be building its chain, and Generate waits for it.
generate_until() {
  local text end=$((SECONDS + 10))
  while ((SECONDS < end)); do
    clicks "$generate_y" "$copy_y"
    text=$(clipboard_text) || text=
    if "$1" "$text"; then
      clipboard=$text
      return
    fi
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

# Whether TEXT is 6 to 11 words joined by single spaces, each a word of the book.
book_phrase() {
  local words
  read -r -a words <<<"$1"
  [ "${#words[@]}" -ge 6 ] && [ "${#words[@]}" -le 11 ] && [ "${words[*]}" = "$1" ] || return 1
  [ -z "$(printf '%s\n' "${words[@]}" | LC_ALL=C sort -u | LC_ALL=C comm -23 - "$tmp/book.words")" ]
}

# The program's shown windows other than its main window, one a line.
other_windows() {
  xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | grep -vx "$window" || true
}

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

find_widgets "$screen" || fail "no white entry below the result line on the window's centre column"
echo "buttons at x $centre: Copy y $copy_y, Generate y $generate_y, entry y $entry_y, Change text y $change_y"

screen=$(wait_repaint "$screen" "$bottom" Generate)
read -r top bottom left right <<<"$(band "$screen")"
check_colours "$top" "$bottom" "$left" "$right" "$screen"
click "$centre" "$copy_y"
read_clipboard sample_phrase "not 6 to 11 words of the sample after Generate and Copy"
echo "Generate, Copy: '$clipboard'"

click "$centre" "$entry_y"
xdotool type --delay 10 "a b a"
click "$centre" "$change_y"
generate_until alternating "not alternating a and b after Change text with 'a b a', Generate and Copy"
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

# Copies the entry's whole text (Ctrl+A, Ctrl+C) and waits until the X
# clipboard holds the same bytes as FILE.
entry_holds() {
  local end=$((SECONDS + 20))
  click "$centre" "$entry_y"
  xdotool key ctrl+a ctrl+c
  while ((SECONDS < end)); do
    timeout 10 xclip -o -selection clipboard -target UTF8_STRING >"$tmp/held" 2>/dev/null || true
    cmp -s "$tmp/held" "$1" && return
    sleep 0.1
  done
  fail "the entry does not hold $2 ($(wc -c <"$tmp/held") bytes on the clipboard, $(wc -c <"$1") expected): $(head -c 100 "$tmp/held")"
}

# Dark pixels (glyphs, the cursor) in the rows TOP..BOTTOM and columns LEFT..RIGHT.
ink() {
  awk -v t="$1" -v b="$2" -v l="$3" -v r="$4" '
    $2 >= t && $2 <= b && $1 >= l && $1 <= r && $3 + $4 + $5 < 300 { n++ }
    END { print n + 0 }' <<<"$5"
}

# A 5 MB paste through the X clipboard, ending in spaces, replaces the entry's
# text whole.
printf 'слово word, %.0s' $(seq 1 300000) >"$tmp/book.txt"
printf '%20s' '' >>"$tmp/book.txt"
kill "$xclip_pid" 2>/dev/null || true
xclip -quiet -i -selection clipboard <"$tmp/book.txt" >/dev/null 2>&1 &
xclip_pid=$!
sleep 0.3
click "$centre" "$entry_y"
xdotool key ctrl+a ctrl+v
entry_holds "$tmp/book.txt" "the pasted 5 MB text"
echo "5 MB paste: the entry holds all $(wc -c <"$tmp/book.txt") bytes"

# A word typed at its end shows at the cursor, at the entry's right edge,
# where the spaces left it blank.
# (its white inside, on its top row, where no glyph reaches)
read -r entry_left entry_right <<<"$(awk -v y="$((white_top + 1))" '
  $2 == y && $3 == 255 && $4 == 255 && $5 == 255 { if (l == "") l = $1; r = $1 }
  END { print l, r }' <<<"$(pixels)")"
xdotool key End
sleep 0.3
screen=$(pixels)
before=$(ink "$((white_top + 2))" "$((white_bottom - 2))" "$((entry_right - 45))" "$((entry_right - 3))" "$screen")
xdotool type --delay 20 "WWW"
end=$((SECONDS + 10))
while ((SECONDS < end)); do
  screen=$(pixels)
  after=$(ink "$((white_top + 2))" "$((white_bottom - 2))" "$((entry_right - 45))" "$((entry_right - 3))" "$screen")
  ((after >= before + 40)) && break
  sleep 0.1
done
((after >= before + 40)) || fail "typing WWW at the end of 5 MB did not show at the cursor ($before dark pixels before, $after after)"
cp "$tmp/book.txt" "$tmp/typed.txt"
printf 'WWW' >>"$tmp/typed.txt"
entry_holds "$tmp/typed.txt" "the 5 MB text with WWW typed at its end"
echo "typed at the end of 5 MB: $before dark pixels at the cursor before, $after after"

# Text files dropped through XDND, on the entry and elsewhere on the window:
# the entry's text becomes the file's, invalid UTF-8 as U+FFFD.
printf 'из файла\tfrom a file\n' >"$tmp/dropped.txt"
printf 'второй \377 файл' >"$tmp/second.txt"
printf 'второй \357\277\275 файл' >"$tmp/second-read.txt"
"$xdnd_drop" "$window" "$centre" "$entry_y" "$tmp/dropped.txt" || fail "the drop of a file on the entry failed"
entry_holds "$tmp/dropped.txt" "the file dropped on it"
"$xdnd_drop" "$window" "$centre" $((300 - 5)) "$tmp/second.txt" || fail "the drop of a file on the window failed"
entry_holds "$tmp/second-read.txt" "the file dropped on the window"
# A name that only reaches the program whole when its address is
# percent-encoded ('#' starts a fragment, a space ends nothing but must be
# written %20).
odd="$tmp/книга #1 и 100% правды?.txt"
printf 'странное имя' >"$odd"
"$xdnd_drop" "$window" "$centre" "$entry_y" "$odd" || fail "the drop of a file named with '#', '%' and spaces failed"
entry_holds "$odd" "the file with '#', '%' and spaces in its name"
"$xdnd_drop" "$window" "$centre" $((300 - 5)) "$tmp/second.txt" || fail "the drop of a file on the window failed"
entry_holds "$tmp/second-read.txt" "the file dropped on the window"
echo "files dropped through XDND on the entry and on the window fill the entry, whatever their names"

# The X primary selection: a double-click selects a word and offers it there;
# a middle click pastes what another program offers there, where it clicks.
xdotool mousemove --window "$window" $((entry_left + 12)) "$entry_y" click --repeat 2 --delay 80 1
end=$((SECONDS + 10))
until [ "$(timeout 5 xclip -o -selection primary 2>/dev/null)" = "второй" ]; do
  ((SECONDS < end)) || fail "a double-click on the entry's first word left '$(timeout 5 xclip -o -selection primary 2>/dev/null)' in the primary selection"
  sleep 0.1
done
kill "$xclip_pid" 2>/dev/null || true
printf 'ПЕРВИЧНОЕ' | xclip -quiet -i -selection primary >/dev/null 2>&1 &
xclip_pid=$!
sleep 0.6  # past the double-click's time, or the click would count as a third
xdotool mousemove --window "$window" $((entry_left + 1)) "$entry_y" click 2
printf 'ПЕРВИЧНОЕвторой \357\277\275 файл' >"$tmp/middle.txt"
entry_holds "$tmp/middle.txt" "the primary selection pasted at its start by a middle click"
echo "primary selection: a double-click offers the word, a middle click pastes"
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

# 4. A 50 MB text pasted into the entry.
book 50000000 "$tmp/book" || fail "the 50 MB text could not be made"
start_x 1920 1080
start_program "$tmp/work"
check_geometry 685 390 "1920 x 1080 screen, for the 50 MB text"
# Puts the 50 MB text on the X clipboard, held by xclip.
offer_book() {
  [ -z "$xclip_pid" ] || kill "$xclip_pid" 2>/dev/null || true
  xclip -quiet -i -selection clipboard <"$tmp/book" >/dev/null 2>&1 &
  xclip_pid=$!
  local end=$((SECONDS + 30))
  until timeout 10 xclip -o -selection clipboard 2>/dev/null | cmp -s - "$tmp/book"; do
    ((SECONDS < end)) || fail "xclip does not hold the 50 MB text"
    sleep 0.1
  done
}
offer_book
click "$centre" "$entry_y"
xdotool key ctrl+v
# Generate (on the sample's chain still) and Copy are taken once the paste
# has gone in; the click on Generate also takes the focus from the entry.
click "$centre" "$generate_y"
click "$centre" "$copy_y"
read_clipboard sample_phrase "not 6 to 11 words of the sample after the paste, Generate and Copy" 300
echo "50 MB pasted; Generate, Copy: '$clipboard'"

# Runs the keys KEY... (xdotool's names) after a click at row Y with too
# little memory for what they do (a soft limit on the address space, 32 MiB
# above what the program maps now), then waits for the box that says so,
# lifts the limit and closes the box; WHAT names the command in messages.
# The box's text is checked by the widget tests.
with_too_little_memory() {
  local what=$1 y=$2 box vm_kib
  shift 2
  vm_kib=$(awk '/^VmSize:/ {print $2}' "/proc/$program_pid/status")
  prlimit --pid "$program_pid" --as="$(((vm_kib + 32 * 1024) * 1024)):"
  click "$centre" "$y"
  [ $# -eq 0 ] || xdotool key "$@"
  local end=$((SECONDS + 60))
  until box=$(other_windows) && [ -n "$box" ]; do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended on $what with too little memory"
    ((SECONDS < end)) || fail "no box within 60 s of $what with too little memory"
    sleep 0.05
  done
  prlimit --pid "$program_pid" --as=unlimited:
  [ "$(wc -l <<<"$box")" -eq 1 ] || fail "more than one window besides the main one after $what: $box"
  [ "$(xdotool getwindowname "$box")" = "Зорвенд" ] || fail "the box after $what is titled '$(xdotool getwindowname "$box")'"
  "$xwin" close "$box"
  end=$((SECONDS + 10))
  while [ -n "$(other_windows)" ]; do
    ((SECONDS < end)) || fail "the box after $what did not close"
    sleep 0.05
  done
}

# Change text with too little memory left for the text's UTF-8 copy and its
# chain: a box says so, the program lives on with the sample's chain.
with_too_little_memory "Change text" "$change_y"
generate_until sample_phrase "not 6 to 11 words of the sample after Change text with too little memory"
echo "Change text with too little memory: a box, the program lives on; Generate, Copy: '$clipboard'"

# A second paste of the 50 MB text with too little memory for it: a box says
# so, the program lives on, and the entry holds its text as it was.
offer_book
with_too_little_memory "a paste" "$entry_y" End ctrl+v
entry_holds "$tmp/book" "the 50 MB text as it was before the paste with too little memory"
echo "a second 50 MB paste with too little memory: a box, the entry holds its $(wc -c <"$tmp/book") bytes as they were"

# Change text for real. The build runs on a thread of the program named
# "Change text"; meanwhile xwin pings the window, as a window manager does,
# and writes a line for each answer. An answer that comes between two looks
# that both see the thread shows the window taking events during the build.
# The looks start no other program (starting one can take longer than the
# build while it runs) and begin while xdotool is still clicking.
# The file is there before xwin starts, which a busy machine may delay.
: >"$tmp/answers"
"$xwin" answers "$window" >>"$tmp/answers" &
xwin_pid=$!
click "$centre" "$change_y" &
click_pid=$!
end=$((SECONDS + 10))
until building; do
  ((SECONDS < end)) || fail "no thread named 'Change text' within 10 s of Change text on 50 MB"
done
count_lines "$tmp/answers"
before=$count during=0
while building; do
  pause
  count_lines "$tmp/answers"
  if ((count > before)) && building; then during=$((count - before)); fi
done
kill -INT "$xwin_pid"
wait "$xwin_pid" "$click_pid"
xwin_pid=''
[ "$during" -gt 0 ] || fail "the window answered no ping while Change text built the chain of 50 MB"
generate_until book_phrase "not 6 to 11 words of the 50 MB text after Change text, Generate and Copy"
echo "Change text on 50 MB: the window answered $during pings during the build; then Generate, Copy: '$clipboard'"

# Closing the window during a build ends the program at once, cleanly.
click "$centre" "$change_y" &
click_pid=$!
end=$((SECONDS + 10))
until building; do
  ((SECONDS < end)) || fail "no thread named 'Change text' within 10 s of a second Change text on 50 MB"
done
"$xwin" close "$window"
closed=$(date +%s%N)
wait "$click_pid"
end=$((SECONDS + 20))
while kill -0 "$program_pid" 2>/dev/null; do
  ((SECONDS < end)) || fail "the program still runs 20 s after its window was closed during Change text"
  sleep 0.02
done
status=0
wait "$program_pid" || status=$?
program_pid=''
[ "$status" -eq 0 ] || fail "the program closed during Change text ended with status $status"
echo "closed during Change text on 50 MB: the program ended with status 0 after $((($(date +%s%N) - closed) / 1000000)) ms"
stop
echo "PASS"
