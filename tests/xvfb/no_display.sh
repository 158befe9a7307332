#!/usr/bin/env bash
# The built program where no display can be opened: DISPLAY unset, or naming
# a display no X server serves. Each time one Russian line on standard error,
# nothing of Qt's, and exit status 1 (no abort, no window).
#
#   no_display.sh PROGRAM
set -euo pipefail
export LC_ALL=C.UTF-8
program=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A display number no server listens on.
free=5000
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done

cases=(
  "unset|-u DISPLAY|zorvend: не удаётся открыть дисплей: переменная DISPLAY не задана"
  "empty|DISPLAY=|zorvend: не удаётся открыть дисплей: переменная DISPLAY не задана"
  "no server|DISPLAY=:$free|zorvend: не удаётся открыть дисплей «:$free»"
  "xcb asked for|DISPLAY=:$free QT_QPA_PLATFORM=xcb|zorvend: не удаётся открыть дисплей «:$free»"
  "control characters|DISPLAY=:$free$'\e'[31m|zorvend: не удаётся открыть дисплей «:$free?[31m»"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name settings expected <<<"$c"
  status=0
  (cd "$tmp" && eval "exec timeout 20 env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $settings \"\$program\"") \
    >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  [ "$status" -eq 1 ] || fail "$name: status $status, not 1; standard error: $(cat "$tmp/err")"
  [ "$(cat "$tmp/err")" = "$expected" ] || fail "$name: standard error is '$(cat "$tmp/err")', not '$expected'"
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "$name: more than one line on standard error"
  [ ! -s "$tmp/out" ] || fail "$name: standard output is '$(cat "$tmp/out")'"
  echo "$name: '$expected', status 1"
done
echo PASS
