# Sourced by the real-window test and scripts/bench-app, which drive the
# program's window from outside: its pixels, where its widgets are, clicks on
# them, and a book-sized text to paste. Needs xwininfo, ImageMagick's import
# and xdotool; the caller sets `window` to the program's X window.
#
# Finding the widgets: Qt draws them inside the one X window, so X knows
# nothing of them. The window stacks, from its top edge and without spacing,
# the yellow result line, Copy, Generate, the entry (white inside) and Change
# text, each centred. The pixels give the yellow line's bottom and the entry's
# white rows on the window's centre column; the two equally high buttons fill
# the space between them, and Change text, as high again, follows the entry.

# Prints the window's pixels as "x y r g b", one a line. With ZORVEND_SHOTS
# set, keeps a screenshot in that folder first.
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

# The result line in the PIXELS: the top band of rows holding yellow
# (#ffff00), and the columns holding yellow in it. Prints "top bottom left
# right", or "none".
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

# Sets `centre` (the window's centre column) and `copy_y`, `generate_y`,
# `entry_y` and `change_y` (heights on it inside each widget), and
# `white_top` and `white_bottom` (the entry's white inside), from the PIXELS
# of the window of 550 x 300 as it starts. The entry's white is looked for on
# the column OFFSET pixels right of the centre (0); a style whose buttons are
# white inside needs a column beside them. Returns 1 when the result line or
# the entry is not to be seen.
find_widgets() {
  local top bottom left right pair
  read -r top bottom left right <<<"$(band "$1")"
  [ "$top" != none ] || return 1
  centre=$((550 / 2))
  read -r white_top white_bottom <<<"$(awk -v x="$((centre + ${2:-0}))" -v below="$bottom" '
    $1 == x && $2 > below && $3 == 255 && $4 == 255 && $5 == 255 {
      if (top == "") top = $2; else if ($2 != last + 1) exit
      last = $2 }
    END { print top, last }' <<<"$1")"
  [ -n "$white_top" ] || return 1
  pair=$((white_top - bottom - 1))  # Copy and Generate, one above the other
  copy_y=$((bottom + 1 + pair / 4))
  generate_y=$((bottom + 1 + pair * 3 / 4))
  entry_y=$(((white_top + white_bottom) / 2))
  change_y=$((white_bottom + 3 + pair / 4))
}

# Clicks the window at X Y.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

# Clicks at the heights Y... on the window's centre column, all in one go.
clicks() {
  local y args=()
  for y in "$@"; do args+=(mousemove --window "$window" "$centre" "$y" click 1); done
  xdotool "${args[@]}"
}

# Writes a text of at most BYTES bytes to FILE: the Russian and English texts
# of the fortune packages, tabs and line breaks made spaces, one space between
# words and without the characters the result text drops, repeated and cut at
# a space. Its words, one a line and sorted, go to FILE.words. Returns 1 when
# the fortune files are missing.
book() {
  local f base=$2.base
  for f in /usr/share/games/fortunes/ru/* /usr/share/games/fortunes/*; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    case $f in *.dat | *.u8) ;; *) cat "$f" ;; esac
  done | tr '\t\n' '  ' | tr -d "',[]" | tr -s ' ' | sed 's/^ //' >"$base"
  if [ ! -s "$base" ]; then
    echo "no fortune files (bash scripts/setup installs fortunes and fortunes-ru)" >&2
    return 1
  fi
  tr ' ' '\n' <"$base" | LC_ALL=C sort -u >"$2.words"
  : >"$2.all"
  while [ "$(stat -c %s "$2.all")" -lt "$1" ]; do cat "$base" >>"$2.all"; done
  head -c "$1" "$2.all" | LC_ALL=C sed 's/ [^ ]*$//' >"$2"
  rm "$base" "$2.all"
}

# Whether a thread of the program `program_pid` named "Change text" runs:
# Change text's build of a chain. Starts no other program, so it answers
# quickly even while the machine is busy with a build.
building() {
  local f name
  for f in /proc/"$program_pid"/task/*/comm; do
    { read -r name <"$f"; } 2>/dev/null && [ "$name" = "Change text" ] && return 0
  done
  return 1
}

# Sets `count` to the number of lines of FILE, starting no program.
count_lines() {
  local lines
  mapfile -t lines <"$1"
  count=${#lines[@]}
}

# Waits about 2 ms, starting no program.
pause() {
  if [ -z "${pause_fd:-}" ]; then
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    exec {pause_fd}<>"$fifo"
    rm "$fifo"
  fi
  read -rt 0.002 -u "$pause_fd" || true
}
