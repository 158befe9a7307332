#!/usr/bin/env bash
# zorvend-say.exe under Wine against the Linux zorvend-say: for a table of
# seeds, orders, step counts, -0, both word rules, sentences, phrases
# through or from given words, the copy check, standard input, Russian
# texts, a Cyrillic file name, failures and saved chains, both print the
# same bytes on standard output and standard error and end with the same
# status; the chain files both save are the same bytes, and each loads the
# other's. In a console, in a Russian locale, zorvend-say.exe leaves the
# console's output code page as it found it (CODEPAGE shows it), and its
# phrases show there as the Linux program prints them.
#
#   say.sh LINUX_SAY WINDOWS_SAY CODEPAGE
set -euo pipefail
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-env.sh"
linux=$(realpath "$1")
windows=$(realpath "$2")
codepage=$(realpath "$3")
command -v wine >/dev/null || { echo "SKIP: Wine is not installed"; exit 77; }
wine_prefix_ready

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
printf '%s' "привет всем вы на канале тралми фосквей и всем привет вы соверма сво сво вы привет" >sample
printf 'the cat sat on the mat, and the dog sat on the cat.\nthe end\n' >small
for f in /usr/share/games/fortunes/ru/*; do
  if [ -f "$f" ] && [ ! -L "$f" ] && [[ $f != *.dat ]]; then cat "$f"; fi
done | head -c 300000 >русский.txt || true  # head leaves early
[ -s русский.txt ] || cp sample русский.txt
printf 'a b' >two

failures=0
# Runs both programs with the arguments, standard input from the file IN
# (empty: none), and compares what they print and how they end.
same() {
  local in=$1
  shift
  local l_status=0 w_status=0
  "$linux" "$@" <"${in:-/dev/null}" >linux.out 2>linux.err || l_status=$?
  wine "$windows" "$@" <"${in:-/dev/null}" >windows.out 2>windows.err || w_status=$?
  if [ "$l_status" != "$w_status" ] || ! cmp -s linux.out windows.out || ! cmp -s linux.err windows.err; then
    echo "FAIL: zorvend-say $* (input ${in:-none}): Linux $l_status, Windows $w_status" >&2
    cmp linux.out windows.out >&2 || true
    diff <(head -c 2000 linux.err) <(head -c 2000 windows.err) >&2 || true
    failures=$((failures + 1))
    return
  fi
  echo "same: zorvend-say $* -> status $l_status, $(wc -c <linux.out) bytes"
}

same "" -s 1 -n 3 sample
same "" -s 18446744073709551615 -n 2 sample
same "" -s 0 -n 20 --steps 3 small
same "" -s 7 -n 10 --steps 2-40 -0 small
same "" -s 42 -k 2 -n 50 русский.txt
same "" -s 5 -k 3 -n 50 --steps 0-12 русский.txt
same sample -s 3 -n 5
same sample -s 3 -n 5 small - two
same "" -s 9 -n 1 --steps 5 --tries 7 two
same "" -s 9 no-such-file
same "" --order 9 sample
same "" -s 13 -n 40 -w space русский.txt
same "" -s 14 -n 40 --sentences русский.txt
same "" -s 15 -n 40 --through всем sample
same "" -s 16 -n 40 -k 2 --through и --sentences русский.txt
same "" -s 17 -n 40 --start "вы на" -k 2 sample
same "" -s 18 -n 40 --max-copy 3 русский.txt
same "" -s 19 -n 5 --through нигде sample
# --help, but for where it sends the reader for the manual: Windows has no
# man, and the bundle has the manual as zorvend-say.html.
"$linux" --help | sed 's/^Full documentation: man zorvend-say$/Full documentation: zorvend-say.html in the program'"'"'s folder (or the Start menu)/' >linux.out
wine "$windows" --help >windows.out 2>windows.err
if cmp -s linux.out windows.out && [ ! -s windows.err ]; then
  echo "same: zorvend-say --help, but for the manual's place"
else
  echo "FAIL: zorvend-say --help differs from Linux's beyond the manual's place" >&2
  diff linux.out windows.out >&2 || true
  failures=$((failures + 1))
fi
same "" --version

# Saved chains: the same bytes from both, and each program reads the other's.
"$linux" -k 2 -n 0 --max-copy 6 --save linux.chain русский.txt
wine "$windows" -k 2 -n 0 --max-copy 6 --save windows.chain русский.txt
if cmp -s linux.chain windows.chain; then
  echo "same: the chain files of -k 2 --max-copy 6 --save ($(wc -c <linux.chain) bytes)"
else
  echo "FAIL: the chain files saved on Linux and on Windows differ" >&2
  failures=$((failures + 1))
fi
same "" -s 11 -n 30 --max-copy 6 --load windows.chain
same "" -s 11 -n 30 --max-copy 6 --load linux.chain
same linux.chain -s 12 -n 30 --max-copy 6 --load -

# A reader that goes away ends the program without a word, as where SIGPIPE
# is ignored on Linux.
status=0
wine "$windows" -n 10000000 sample 2>pipe.err | head -c 100 >/dev/null || status=${PIPESTATUS[0]}
if [ -s pipe.err ] || [ "$status" != 2 ]; then
  echo "FAIL: a closed pipe: status $status, '$(cat pipe.err)'" >&2
  failures=$((failures + 1))
else
  echo "same: a closed pipe ends zorvend-say.exe quietly"
fi

# Runs, in cmd in a console (script gives Wine a terminal, so the programs
# write to a console), in the locale $1: CODEPAGE, zorvend-say.exe with the
# other arguments, CODEPAGE. Prints what the terminal shows, without Wine's
# cursor moves (a move right stands for a space) and carriage returns.
in_console() {
  local locale=$1 line
  shift
  line="$(windows_path "$codepage") & $(windows_path "$windows") $* & $(windows_path "$codepage")"
  script -qec "env LC_ALL=$locale wine cmd /c \"$line\"" /dev/null </dev/null 2>/dev/null |
    sed -E -e 's/\x1b\[1?C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b\][^\x07]*\x07//g' | tr -d '\r'
}
# Russian: OEM code page 866, before and after, also after a failure.
for args in "-s 1 -n 3 sample" "no-such-file"; do
  in_console ru_RU.UTF-8 "$args" >console.out
  pages=$(grep '^output code page' console.out | sort | uniq -c | awk '{ print $1, $5 }')
  if [ "$pages" = "2 866" ]; then
    echo "same: the console's code page 866 before and after zorvend-say $args"
  else
    echo "FAIL: the console's code page around zorvend-say $args: $(grep '^output' console.out | tr '\n' ' ')" >&2
    failures=$((failures + 1))
  fi
done
# The phrases as the console shows them: where the terminal is UTF-8, the
# Linux program's lines.
in_console C.UTF-8 -s 1 -n 3 sample | grep -v '^output code page' >console.out
"$linux" -s 1 -n 3 sample >linux.out
if grep -qxF -f linux.out console.out && [ "$(grep -cxF -f linux.out console.out)" -eq 3 ]; then
  echo "same: the phrases of zorvend-say -s 1 -n 3 sample in a console"
else
  echo "FAIL: the console shows '$(cat console.out)', not the phrases" >&2
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "FAIL: $failures cases differ" >&2; exit 1; }
echo "PASS"
