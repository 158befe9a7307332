#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of the test's own: its
# first page, then its licence page, which shows LICENSE.txt as it stands,
# cancelled (nothing left); then an install for all users through its
# pages, whose finish page starts the program (ticked «Запустить Зорвенд»),
# and silent installs for the current user (with the desktop shortcut), which replaces it, and
# again for the current user in another folder, which moves it. For each:
# the installed files are the bundle's (the zip's) and the uninstaller, the
# shortcuts point at the program with the install folder as their working
# folder (read back with SHORTCUT, the shell's own reader), the uninstall
# key holds its values, and the program started there shows its window
# "Зорвенд" with the icon of ailogo.ico; the install replaced leaves nothing.
# The uninstaller started from its folder without a mode removes its
# install. For the current user, then for all users: the second replaces
# the first. While the installed program runs, neither a silent install nor a
# silent uninstall changes anything (status 2), and the uninstaller asks to
# close it (read back with CONTROLS), then goes on. The registered quiet
# uninstall removes the last install. In the end nothing any install made is
# left (files, shortcuts, registry keys); a file the user put into an
# install folder stays, and so that folder.
#
#   installer.sh SETUP.exe BUNDLE.zip SHORTCUT.exe CONTROLS.exe
#
# Exits 77 (skipped) only when Xvfb or Wine cannot run. With ZORVEND_SHOTS=DIR
# set it keeps its screenshots there.
set -euo pipefail
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/xvfb.sh"
setup=$(realpath "$1")
zip=$(realpath "$2")
shortcut=$(realpath "$3")
controls=$(realpath "$4")
version=$(basename "$setup")
version=${version#zorvend-}
version=${version%-setup.exe}
name=Зорвенд
manual='Руководство zorvend-say'
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Zorvend'

skip() { echo "SKIP: $*"; exit 77; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v Xvfb >/dev/null || skip "Xvfb is not installed (bash scripts/setup installs it)"
command -v wine >/dev/null || skip "Wine is not installed"
for tool in xdotool xprop iconv import convert identify; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/setup installs it)"
done

tmp=$(mktemp -d)
xvfb_pid=''
stop() {
  [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ] || wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap stop EXIT

# Wine links the prefix's Desktop, Documents and the like to folders of $HOME:
# the test's own, so no shortcut lands on the host's. No menu entries made on
# the host for the Start menu's shortcuts either (winemenubuilder).
export HOME=$tmp/home
mkdir "$HOME"
export ZORVEND_WINEPREFIX=$tmp/prefix
unset ZORVEND_QT QT_PLUGIN_PATH
. "$here/../../scripts/wine-env.sh"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe="
# The installed program has only what was installed: no DLLs from the build's
# folders (SHORTCUT is linked statically).
export WINEPATH=

start_xvfb || skip "Xvfb could not be started"
wine_prefix_ready
[ -f "$WINEPREFIX/system.reg" ] || skip "Wine could not make a prefix"
drive=$WINEPREFIX/drive_c
user=$(find "$drive/users" -mindepth 1 -maxdepth 1 ! -name Public -printf "%f\n")
[ "$(wc -l <<<"$user")" -eq 1 ] || fail "the prefix has users '$user'"

mkdir "$tmp/bundle"
(cd "$tmp/bundle" && cmake -E tar xf "$zip")
bundle=$(echo "$tmp/bundle"/*)
[ -f "$bundle/zorvend.exe" ] || fail "the zip has no zorvend.exe in one top folder"
# The manual of zorvend-say, made from its manual page, and no address of
# the project's (it has none to give yet) in the bundle's texts.
grep -q '<title>ZORVEND-SAY(1)</title>' "$bundle/zorvend-say.html" ||
  fail "the zip has no zorvend-say.html, the manual"
grep -q 'that hold the word' "$bundle/zorvend-say.html" || fail "zorvend-say.html is not the whole manual"
! grep -l -i 'example\.org' "$bundle"/*.html "$bundle"/*.txt "$bundle"/*.exe ||
  fail "a placeholder address in the bundle"
bytes=$(find "$bundle" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
bundle_kib=$(((bytes + 1023) / 1024))

# The Unix path of the Windows path $1, on drive C:.
unix_path() {
  local path=${1#C:\\}
  printf '%s/%s' "$drive" "${path//\\//}"
}

# Writes the prefix's files and registry, without Wine's own per-start
# changes, to $1.files and $1.registry: every line a file, or a key, or a
# key and one of its values.
snapshot() {
  wineserver -w # the registry is on disk once the server has ended
  (cd "$drive" && find -L . -mindepth 1 -printf '%y %P\n' | sort) >"$1.files"
  (cd "$WINEPREFIX" && awk '/^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print FILENAME ": " key; next }
       /^[#;]/ || /^$/ || /^WINE REGISTRY/ { next }
       { print FILENAME ": " key " " $0 }' system.reg user.reg | sort) >"$1.registry"
}

# What changed from snapshot $1 to snapshot $2 and is not Wine's own doing.
changes() {
  {
    diff "$1.files" "$2.files" || true
    diff "$1.registry" "$2.registry" || true
  } | grep '^[<>]' |
    # Wine lists its hardware anew at every start.
    grep -v -e 'system.reg: \[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\' \
      -e 'system.reg: \[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\NetworkCards\]' |
    # The uninstaller runs from a copy in the user's Temp folder, which it
    # asks Windows to delete at the next start (the next uninstall reuses it).
    grep -v -E -e '^[<>] [df] users/[^/]+/Temp/~nsu[^/]*\.tmp(/Un\.exe)?$' \
      -e '^[<>] system.reg: \[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\] "PendingFileRenameOperations"=str\(7\):"(\\\\\?\?\\\\C:\\\\users\\\\[^\\]+\\\\Temp\\\\~nsu[^\\]*\.tmp(\\\\Un\.exe)?\\0\\0)+"$' |
    # Windows's own places for per-user programs and their uninstall keys,
    # made on first use and left, empty, for the next.
    grep -v -x -F -e "> d users/$user/AppData/Local/Programs" \
      -e '> user.reg: [Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall]' || true
}

# The values of the uninstall key in the registry hive $1 (HKLM or HKCU),
# one `"Name"=value` a line, as reg.exe exports them; empty without the key.
uninstall_values() {
  rm -f "$tmp/key.reg"
  wine reg export "$1\\$key" 'Z:\'"${tmp//\//\\}"'\key.reg' /reg:64 /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$tmp/key.reg" | tr -d '\r' | grep '^"' || true
}

# Checks one value of the uninstall key: its .reg text `$2` under name `$1`.
check_value() {
  grep -qxF "\"$1\"=$2" "$tmp/values" || fail "uninstall key: $1 is not $2 ($mode): $(cat "$tmp/values")"
}

# Starts zorvend.exe in folder $1 and checks its window's name and icon.
check_window() {
  (cd "$(unix_path "$1")" && exec wine "$1\\zorvend.exe") >"$tmp/program.log" 2>&1 &
  local i window='' sizes
  for ((i = 0; i < 200; i++)); do
    window=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null) && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window named $name within 20 s ($mode): $(cat "$tmp/program.log")"
  [ "$(wc -l <<<"$window")" -eq 1 ] || fail "more than one window named $name ($mode)"
  # The property is width, height and width x height pixels, for each picture.
  xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$tmp/icon"
  sizes=$(awk -F'[=,] *' '/=/ { for (i = 2; i + 1 <= NF; i += 2 + $i * $(i + 1)) printf "%sx%s ", $i, $(i + 1) }' "$tmp/icon")
  [ -n "$sizes" ] || fail "the installed program's window has no icon ($mode)"
  echo "icon ($mode): ${sizes% }"
  # Its 32 x 32 picture is the one of ailogo.ico, pixel by pixel (R G B A),
  # not Wine's default: at most 2 apart for the rounding of premultiplied
  # alpha.
  awk -F'[=,] *' '/=/ { for (i = 2; i + 1 <= NF; i += 2 + $i * $(i + 1)) if ($i == 32 && $(i + 1) == 32)
      for (j = i + 2; j < i + 2 + 1024; j++)
        printf "%d %d %d %d\n", int($j / 65536) % 256, int($j / 256) % 256, $j % 256, int($j / 16777216) }' \
    "$tmp/icon" >"$tmp/icon.got"
  local picture
  picture=$(identify -format '%p %wx%h\n' "$bundle/ailogo.ico" | awk '$2 == "32x32" { print $1; exit }')
  [ -n "$picture" ] || fail "ailogo.ico has no 32 x 32 picture"
  convert "$bundle/ailogo.ico[$picture]" -depth 8 rgba:- | od -An -v -tu1 -w4 >"$tmp/icon.want"
  paste "$tmp/icon.got" "$tmp/icon.want" | awk '
    NF != 8 { bad = 1 }
    { for (i = 1; i <= 4; i++) { d = $i - $(i + 4); if (d > 2 || d < -2) bad = 1 } }
    END { exit bad || NR != 1024 }' || fail "the window's 32 x 32 icon is not ailogo.ico's ($mode)"
  [ -z "${ZORVEND_SHOTS:-}" ] || import -window root "$ZORVEND_SHOTS/installed-$mode.png"
  wineserver -k
  wineserver -w
}

# Prints the id of a shown window whose name matches the pattern $1 and is
# none of the windows $2...; returns 1 when none comes within 20 s.
wait_window() {
  local pattern=$1 i found others=(-e none)
  shift
  for window in "$@"; do others+=(-e "$window"); done
  for ((i = 0; i < 200; i++)); do
    found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | grep -vxF "${others[@]}" |
      head -n 1) || true
    [ -z "$found" ] || { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to 20 s until no shown window's name matches the pattern $1.
wait_gone() {
  local i
  for ((i = 0; i < 200; i++)); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "a window '$1' stays ($mode)"
}

# Starts zorvend.exe in folder $1, in the background, and waits for its
# window; sets program (its process).
start_program() {
  (cd "$(unix_path "$1")" && exec wine "$1\\zorvend.exe") >"$tmp/program.log" 2>&1 &
  program=$!
  wait_window "^$name\$" >/dev/null || fail "no window named $name within 20 s ($mode)"
}

# Sets the install's places for mode $1, all-users or current-user: its
# folder, the hive of its uninstall key and its switch, its Start menu
# folder and the desktop folder.
use() {
  mode=$1
  if [ "$mode" = all-users ]; then
    folder="C:\\Program Files\\$name" hive=HKLM switch=AllUsers
    start='C:\ProgramData\Microsoft\Windows\Start Menu\Programs'
    desktop='C:\users\Public\Desktop'
  else
    folder="C:\\users\\$user\\AppData\\Local\\Programs\\$name" hive=HKCU switch=CurrentUser
    start="C:\\users\\$user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
    desktop="C:\\users\\$user\\Desktop"
  fi
  dir=$(unix_path "$folder")
}

# Checks the installed files: the bundle's, the same bytes, and the uninstaller.
check_files() {
  diff <(cd "$bundle" && find . -type f | sort) \
    <(cd "$dir" && find . -type f ! -name uninstall.exe | sort) ||
    fail "the installed files are not the bundle's ($mode)"
  (cd "$bundle" && find . -type f -exec cmp {} "$dir/{}" \;) || fail "an installed file differs ($mode)"
  [ -f "$dir/uninstall.exe" ] || fail "no uninstall.exe in $folder ($mode)"
}

# Checks the uninstall key's values and keeps them in $tmp/values.
check_key() {
  local escaped=${folder//\\/\\\\}
  uninstall_values "$hive" >"$tmp/values"
  [ -s "$tmp/values" ] || fail "no uninstall key in $hive ($mode)"
  check_value DisplayName "\"$name\""
  check_value DisplayIcon "\"$escaped\\\\zorvend.exe,0\""
  check_value DisplayVersion "\"$version\""
  check_value Publisher "\"The $name developers\""
  check_value InstallLocation "\"$escaped\""
  check_value UninstallString "\"\\\"$escaped\\\\uninstall.exe\\\" /$switch\""
  check_value QuietUninstallString "\"\\\"$escaped\\\\uninstall.exe\\\" /$switch /S\""
  check_value EstimatedSize "dword:$(printf %08x "$bundle_kib")"
  check_value NoModify dword:00000001
  check_value NoRepair dword:00000001
  # No address of the project's: it has none to give yet.
  ! grep -q -i -e '^"URLInfoAbout"' -e 'example' "$tmp/values" ||
    fail "uninstall key: an address ($mode): $(cat "$tmp/values")"
}

# Checks the install of the mode in use, with a desktop shortcut when $1 is
# "desktop": files, shortcuts (the program, started in the install folder),
# the uninstall key, the program's window.
check_install() {
  check_files
  local link links=("$start\\$name\\$name.lnk")
  if [ "${1:-}" = desktop ]; then
    links+=("$desktop\\$name.lnk")
  else
    [ ! -e "$(unix_path "$desktop\\$name.lnk")" ] || fail "a desktop shortcut not asked for ($mode)"
  fi
  for link in "${links[@]}" "$start\\$name\\$manual.lnk"; do
    [ -f "$(unix_path "$link")" ] || fail "no shortcut $link ($mode)"
    wine "$shortcut" "$link" >"$tmp/link" || fail "$link could not be read ($mode)"
    local target="$folder\\zorvend.exe"
    [ "$link" != "$start\\$name\\$manual.lnk" ] || target="$folder\\zorvend-say.html"
    printf '%s\n' "$target" "$folder" "" | diff - "$tmp/link" ||
      fail "$link is not $target in its folder ($mode)"
  done
  # The page that zorvend-say --help names, where it says.
  wine "$folder\\zorvend-say.exe" --help | grep -qxF 'Full documentation: zorvend-say.html in the program'"'"'s folder (or the Start menu)' ||
    fail "zorvend-say --help does not name zorvend-say.html ($mode)"
  check_key
  check_window "$folder"
}

# Checks after an uninstall: the user's file ($dir/заметки.txt) alone stays,
# and the install's shortcuts and key are gone; then removes the file.
check_uninstalled() {
  [ "$(cat "$dir/заметки.txt" 2>/dev/null)" = 'мои заметки' ] ||
    fail "the user's file went with the uninstall ($mode)"
  rm "$dir/заметки.txt"
  rmdir "$dir" 2>/dev/null || fail "left in $folder by the uninstall ($mode): $(ls -A "$dir")"
  [ ! -e "$(unix_path "$start\\$name")" ] || fail "the Start menu folder stays ($mode)"
  [ ! -e "$(unix_path "$desktop\\$name.lnk")" ] || fail "the desktop shortcut stays ($mode)"
  [ -z "$(uninstall_values "$hive")" ] || fail "the uninstall key stays in $hive ($mode)"
}

# Waits up to 20 s for the installer's page that shows a control matching the
# pattern $1 (grep -E, on the lines of CONTROLS), and keeps its controls in
# $tmp/page.
wait_page() {
  local i
  for ((i = 0; i < 40; i++)); do
    wine "$controls" >"$tmp/page"
    grep -qE "$1" "$tmp/page" && return 0
    sleep 0.5
  done
  fail "no page with '$1' came: $(cat "$tmp/page")"
}

# 1. The first page, drawn, then the licence page, which shows the licence
# as it stands, then cancelled: nothing installed.
snapshot "$tmp/start"
wine "$setup" >/dev/null 2>&1 &
installer=$! page=''
for ((i = 0; i < 200; i++)); do
  page=$(xdotool search --onlyvisible --name "$name" 2>/dev/null) && break
  sleep 0.1
done
[ -n "${page:-}" ] || fail "the installer showed no window within 20 s"
title=$(xdotool getwindowname "$page")
[ "$title" = "Установка — $name" ] || [ "$title" = "Установка $name" ] || fail "the installer's title is '$title'"
sleep 1
[ -z "${ZORVEND_SHOTS:-}" ] || import -window root "$ZORVEND_SHOTS/installer-first-page.png"
xdotool windowfocus --sync "$page" key Return
wait_page $'^Button\tПринима&ю$'
[ -z "${ZORVEND_SHOTS:-}" ] || import -window root "$ZORVEND_SHOTS/installer-licence.png"
# The licence's lines, as CONTROLS writes them, without the last break.
licence=$(sed 's/$/\\n/' "$bundle/LICENSE.txt" | tr -d '\n')
shown=$(sed -n $'s/^RichEdit[^\t]*\t//p' "$tmp/page")
[ "${shown%\\n}" = "${licence%\\n}" ] || fail "the licence page shows '$shown', not LICENSE.txt"
# Escape is Cancel; the question whether to cancel is answered Yes (Enter).
xdotool windowfocus --sync "$page" key Escape
for ((i = 0; i < 100; i++)); do
  question=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | grep -vx "$page") && break
  sleep 0.1
done
[ -n "${question:-}" ] || fail "Cancel asked nothing"
[ -z "${ZORVEND_SHOTS:-}" ] || import -window root "$ZORVEND_SHOTS/installer-cancel.png"
xdotool windowfocus --sync "$question" key Return
status=0
wait "$installer" || status=$?
[ "$status" -eq 1 ] || fail "the cancelled installer ended with status $status, not 1"
snapshot "$tmp/cancelled"
changes "$tmp/start" "$tmp/cancelled" >"$tmp/changes"
[ ! -s "$tmp/changes" ] || fail "the cancelled installer left: $(cat "$tmp/changes")"

# 2. For all users (Program Files, HKLM), then for the current user with the
# desktop shortcut (%LOCALAPPDATA%\Programs, HKCU), which replaces it: one
# install, one uninstall key, one set of shortcuts. A file of the user's in
# the install folder stays, and so its folder.
use all-users
# Through its pages, Enter on each: welcome, licence, mode, parts, folder,
# then the finish page, which offers to start the program, ticked: Finish
# starts it. The zip's program, started on the folder page, makes Install
# ask to close it; closed, Retry goes on.
wine "$setup" >/dev/null 2>&1 &
installer=$!
page=$(wait_window "$name") || fail "the installer showed no window ($mode)"
for button in '&Далее >' 'Принима&ю' '&Далее >' '&Далее >' '&Установить'; do
  wait_page $'^Button\t'"$button\$"
  if [ "$button" = '&Установить' ]; then
    (cd "$bundle" && exec wine "$(windows_path "$bundle")\\zorvend.exe") >"$tmp/program.log" 2>&1 &
    program=$!
    wait_window "^$name\$" >/dev/null || fail "the zip's program showed no window"
    # It has taken the focus: a click on the page's top gives it back.
    sleep 1
    xdotool mousemove --window "$page" 20 20 click 1
    sleep 0.5
  fi
  xdotool windowfocus --sync "$page" key Return
  sleep 0.3
done
box=$(wait_window "Установка" "$page") || fail "Install asked nothing, the program running ($mode)"
wine "$controls" >"$tmp/box"
grep -q $'^Static\t'"$name сейчас запущен" "$tmp/box" ||
  fail "the installer's question is not to close the program ($mode): $(cat "$tmp/box")"
[ ! -e "$dir" ] || fail "the installer wrote into $folder before the program was closed ($mode)"
kill "$program"
wait "$program" || true
xdotool windowfocus --sync "$box" key Return # Retry
wait_page $'^Button\t&Готово$'
grep -qxF $'Button[x]\tЗапустить '"$name" "$tmp/page" ||
  fail "the finish page offers no ticked «Запустить $name»: $(cat "$tmp/page")"
[ -z "${ZORVEND_SHOTS:-}" ] || import -window root "$ZORVEND_SHOTS/installer-finish.png"
xdotool windowfocus --sync "$page" key Return
status=0
wait "$installer" || status=$?
[ "$status" -eq 0 ] || fail "the installer ended with status $status ($mode)"
wait_window "^$name\$" >/dev/null || fail "Finish started no program ($mode)"
wineserver -k
wineserver -w
check_install
echo 'мои заметки' >"$dir/заметки.txt"
use current-user
wine "$setup" /S /CurrentUser /Desktop || fail "the installer ended with status $? ($mode)"
wineserver -w
check_install desktop
use all-users
check_uninstalled

# 3. Installed again for the current user in another folder (/D=): the
# install moves there, nothing stays in the old folder.
use current-user
old=$dir
wine "$setup" /S /CurrentUser /Desktop "/D=C:\\users\\$user\\$name" ||
  fail "the installer ended with status $? ($mode, another folder)"
wineserver -w
[ ! -e "$old" ] || fail "left in the old install folder: $(ls -A "$old")"
folder="C:\\users\\$user\\$name"
dir=$(unix_path "$folder")
check_install desktop

# 4. That install's uninstaller started from its folder with no mode
# removes it.
echo 'мои заметки' >"$dir/заметки.txt"
wine "$folder\\uninstall.exe" /S || fail "the uninstaller ended with status $? ($mode)"
wineserver -w
check_uninstalled

# The other way round: for the current user, then for all users, which
# replaces it: one entry in Apps and features, one set of shortcuts.
use current-user
wine "$setup" /S /CurrentUser || fail "the installer ended with status $? ($mode)"
wineserver -w
check_files
check_key
echo 'мои заметки' >"$dir/заметки.txt"
# Asked for: without a mode it would follow the install there is.
use all-users
wine "$setup" /S /AllUsers || fail "the installer ended with status $? ($mode)"
wineserver -w
check_files
check_key
use current-user
check_uninstalled
use all-users

# 5. While the installed program runs, nothing is replaced or removed: the
# silent uninstall (run in place, so that its status is its own) and a
# silent install over it end with status 2. The uninstaller asks to close
# the program (Retry, Cancel): cancelled, it leaves the install; asked again,
# the program closed and Retry chosen, it removes it.
start_program "$folder"
# _?=FOLDER, last and unquoted though it holds spaces: wine quotes no
# argument without one.
read -r -a in_place <<<"_?=$folder"
status=0
wine "$folder\\uninstall.exe" /AllUsers /S "${in_place[@]}" || status=$?
[ "$status" -eq 2 ] || fail "the silent uninstall ended with status $status, the program running ($mode)"
check_files
check_key
status=0
wine "$setup" /S || status=$?
[ "$status" -eq 2 ] || fail "the silent install ended with status $status, the program running ($mode)"
check_files
check_key
[ -f "$(unix_path "$start\\$name\\$name.lnk")" ] || fail "the Start menu shortcut went, the program running ($mode)"
# Starts the uninstaller, which asks to close the program before its first
# page; sets box.
ask_uninstall() {
  wine "$folder\\uninstall.exe" >/dev/null 2>&1 # starts its copy in Temp and ends
  box=$(wait_window 'Удаление') || fail "the uninstaller asked nothing, the program running ($mode)"
  sleep 0.5
  wine "$controls" >"$tmp/box"
  grep -q $'^Static\t'"$name сейчас запущен" "$tmp/box" &&
    [ "$(grep -c $'^Button\t' "$tmp/box")" -ge 2 ] ||
    fail "the uninstaller's question is not to close the program ($mode): $(cat "$tmp/box")"
  [ -z "${ZORVEND_SHOTS:-}" ] || import -window root "$ZORVEND_SHOTS/uninstall-running.png"
}
ask_uninstall
xdotool windowfocus --sync "$box" key Escape # Cancel
wait_gone 'Удаление'
check_files
check_key
echo 'мои заметки' >"$dir/заметки.txt"
ask_uninstall
kill "$program"
wait "$program" || true
xdotool windowfocus --sync "$box" key Return # Retry
# Its pages: Uninstall on the first, Close on the last.
page=$(wait_window 'Удаление' "$box") || fail "the uninstaller showed no page after Retry ($mode)"
xdotool windowfocus --sync "$page" key Return
for ((i = 0; i < 100; i++)); do
  [ -e "$dir/zorvend.exe" ] || break
  sleep 0.1
done
sleep 0.5
xdotool windowfocus --sync "$page" key Return
wineserver -w
check_uninstalled
wine "$setup" /S || fail "the installer ended with status $? ($mode)"
wineserver -w
check_files
check_key

# 6. The all-users uninstall as registered: "C:\...\uninstall.exe" /AllUsers /S.
echo 'мои заметки' >"$dir/заметки.txt"
quiet=$(sed -n 's/^"QuietUninstallString"="\\"\(.*\)\\" \(.*\)"$/\1\n\2/p' "$tmp/values")
program=$(head -n 1 <<<"$quiet")
read -r -a options <<<"$(tail -n 1 <<<"$quiet")"
wine "${program//\\\\/\\}" "${options[@]}" || fail "the uninstaller ended with status $? ($mode)"
wineserver -w
check_uninstalled

# Nothing either install made is left.
snapshot "$tmp/end"
changes "$tmp/start" "$tmp/end" >"$tmp/changes"
[ ! -s "$tmp/changes" ] || fail "left behind by the uninstalls: $(cat "$tmp/changes")"

echo "PASS: installed for all users and for the current user, uninstalled without leftovers"
