#!/usr/bin/env bash
# What a screen reader sees of the built program's entry through AT-SPI, the
# desktop's accessibility bus, as Orca would ask it: the entry found by its
# accessible name, then the text at every boundary type (character, word
# start and end, sentence start and end, line start and end) at the text's
# start, its middle, its end and past its end, each answered within 5 s. Qt's
# own search never returns at the end of a text that ends within a word.
#
#   screen_reader.sh PROGRAM
#
# Runs itself in a private D-Bus session (dbus-run-session) with the AT-SPI
# bus launcher and an Xvfb of its own, and stops them on exit. Exits 77
# (skipped) only when one of those is missing or does not start.
set -euo pipefail
export LC_ALL=C.UTF-8

skip() { echo "SKIP: $*"; exit 77; }
launcher=/usr/libexec/at-spi-bus-launcher
if [ -z "${ZORVEND_IN_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (bash scripts/setup installs it)"
  [ -x "$launcher" ] || skip "the AT-SPI bus launcher is not installed (bash scripts/setup installs it)"
  exec env ZORVEND_IN_SESSION=1 dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi

. "$(dirname "$0")/../../scripts/xvfb.sh"
. "$(dirname "$0")/../../scripts/drive.sh"
program=$(realpath "$1")
fail() {
  echo "FAIL: $*" >&2
  [ -s "$tmp/program.log" ] && { echo "--- the program's output:" >&2; cat "$tmp/program.log" >&2; }
  exit 1
}
for tool in gdbus xdotool xwininfo import; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (bash scripts/setup installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid='' launcher_pid='' program_pid=''
stop() {
  local pid
  for pid in $program_pid $launcher_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap 'stop; rm -rf "$tmp"' EXIT

start_xvfb 800x600 || skip "Xvfb could not be started"
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset WAYLAND_DISPLAY QT_SCALE_FACTOR
"$launcher" --launch-immediately &
launcher_pid=$!

# The accessibility bus's address, from the session bus.
address=
for ((i = 0; i < 100; i++)); do
  address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p") && [ -n "$address" ] && break
  sleep 0.05
done
[ -n "$address" ] || skip "the AT-SPI bus did not start"

(cd "$tmp" && exec "$program") >"$tmp/program.log" 2>&1 &
program_pid=$!
for ((i = 0; i < 400; i++)); do
  window=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.05
done
[ -n "${window:-}" ] || fail "no window of the program appeared within 20 s"

# Calls METHOD of the object at PATH in the program with ARGS, waiting 5 s
# at most; a call that gets no answer ends the test.
ask() {
  timeout 5 gdbus call --address "$address" --dest "$app" --object-path "$1" --method "$2" -- "${@:3}" ||
    { echo "FAIL: no answer within 5 s to $2 ${*:3} on $1" >&2; kill -USR1 $$; }
}
trap 'fail "the program stopped answering"' USR1

# The program on the bus: the registry's one application.
app=
for ((i = 0; i < 100; i++)); do
  app=$(gdbus call --address "$address" --dest org.a11y.atspi.Registry \
    --object-path /org/a11y/atspi/accessible/root --method org.a11y.atspi.Accessible.GetChildren |
    grep -o "'[:.0-9]*'" | head -n 1 | tr -d "'") && [ -n "$app" ] && break
  sleep 0.05
done
[ -n "$app" ] || fail "the program did not appear on the accessibility bus"

# The entry: the object named "Текст для генерации", breadth first from the root.
queue=(/org/a11y/atspi/accessible/root) entry=
while [ "${#queue[@]}" -gt 0 ]; do
  path=${queue[0]} queue=("${queue[@]:1}")
  if [ "$(ask "$path" org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name)" = "(<'Текст для генерации'>,)" ]; then
    entry=$path
    break
  fi
  for child in $(ask "$path" org.a11y.atspi.Accessible.GetChildren | grep -o "'/org/a11y/[^']*'" | tr -d "'"); do
    queue+=("$child")
  done
done
[ -n "$entry" ] || fail "no accessible object named 'Текст для генерации'"
echo "the entry is on the accessibility bus by its name: $entry"

text="One sentence. And the second word"
screen=$(pixels)
find_widgets "$screen" || fail "no white entry below the result line"
click "$centre" "$entry_y"
xdotool type --delay 5 "$text"
for ((i = 0; i < 200; i++)); do
  [ "$(ask "$entry" org.a11y.atspi.Text.GetText 0 -1)" = "('$text',)" ] && break
  sleep 0.05
done
[ "$(ask "$entry" org.a11y.atspi.Text.GetText 0 -1)" = "('$text',)" ] || fail "the entry does not hold '$text'"

# Each boundary type at offsets 0, 16 (within "And"), 33 (the end) and 40
# (past it): what comes back, as gdbus prints it.
n=${#text}
expect() {
  local type=$1
  shift
  local offset
  for offset in 0 16 "$n" 40; do
    local want=$1
    shift
    local got
    got=$(ask "$entry" org.a11y.atspi.Text.GetTextAtOffset "$offset" "$type")
    [ "$got" = "$want" ] || fail "text at offset $offset, boundary type $type: $got, not $want"
  done
}
none="('', -1, -1)"
line="('$text', 0, $n)"
expect 0 "('O', 0, 1)" "('d', 16, 17)" "$none" "$none"
for type in 1 2; do expect "$type" "('One', 0, 3)" "('And', 14, 17)" "('word', 29, $n)" "$none"; done
for type in 3 4; do
  expect "$type" "('One sentence. ', 0, 14)" "('And the second word', 14, $n)" \
    "('And the second word', 14, $n)" "$none"
done
for type in 5 6; do expect "$type" "$line" "$line" "$line" "$none"; done
kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
echo "every boundary type at the start, the middle, the end and past the end: answered"
echo "PASS"
