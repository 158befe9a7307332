# Sourced by scripts/screenshot, scripts/check-install and scripts/check-deb:
# a private X server, the program started in it, checks of its window, of
# the installed files and of the installed zorvend-say.
# Needs Xvfb, xdotool and xprop (scripts/setup installs them). The caller sets
# `set -euo pipefail` and calls window_cleanup from its EXIT trap.

app_id=io.github.zorvend.zorvend  # names the desktop entry, metainfo and icons
xvfb_pid=
app_pid=
win=
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb.sh"

# start_program BIN DIR: starts BIN with the working directory DIR, as a
# desktop starts it from an entry's Exec and Path, and waits for its window
# titled "Зорвенд"; sets app_pid and win.
start_program() {
  local bin=$1 dir=$2
  (cd "$dir" && exec "$bin") >/dev/null 2>&1 &
  app_pid=$!
  win=$(LC_ALL=C.UTF-8 timeout 20 xdotool search --sync --onlyvisible --name '^Зорвенд$' | head -n 1) || true
  if [ -z "$win" ]; then
    echo "window-check: no window titled Зорвенд from $bin within 20 s" >&2
    return 1
  fi
}

# check_window DIR: the window is titled exactly "Зорвенд", carries an icon,
# and the program runs in DIR with the icon file there.
check_window() {
  local dir=$1 title icon cwd
  title=$(LC_ALL=C.UTF-8 xprop -id "$win" -notype _NET_WM_NAME)
  if [ "$title" != '_NET_WM_NAME = "Зорвенд"' ]; then
    echo "window-check: title is not Зорвенд: $title" >&2
    return 1
  fi
  # The first two numbers of the property are the width and height of its
  # first picture; the format asks for just those, not xprop's drawing of it.
  icon=$(xprop -id "$win" -notype -f _NET_WM_ICON 32c ' = $0, $1' _NET_WM_ICON)
  if ! [[ $icon =~ ^_NET_WM_ICON\ =\ [1-9][0-9]*,\ [1-9][0-9]* ]]; then
    echo "window-check: the window has no icon: $icon" >&2
    return 1
  fi
  cwd=$(readlink "/proc/$app_pid/cwd")
  if [ "$cwd" != "$(realpath "$dir")" ] || [ ! -r "$cwd/ailogo.ico" ]; then
    echo "window-check: the program runs in $cwd, not in $dir with ailogo.ico" >&2
    return 1
  fi
  echo "window-check: window $win titled Зорвенд with an icon (first picture ${icon#_NET_WM_ICON = }), running in $cwd"
}

stop_program() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
  fi
}

window_cleanup() {
  stop_program
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
}

# check_file_list WHAT LIST: LIST (one path under the prefix a line) is exactly
# packaging/installed-files.
check_file_list() {
  if ! diff -u packaging/installed-files <(printf '%s\n' "$2" | LC_ALL=C sort); then
    echo "window-check: $1 differs from packaging/installed-files" >&2
    return 1
  fi
}

# check_installed BASE: under the prefix BASE, every file of
# packaging/installed-files is there, the icons are PNGs of their sizes, and
# the desktop entry and metainfo pass their validators without a remark.
check_installed() {
  local base=$1 f size got out
  while read -r f; do
    if [ ! -f "$base/$f" ]; then
      echo "window-check: $base/$f is missing" >&2
      return 1
    fi
  done <packaging/installed-files
  for size in 16 32 48 64 128 256; do
    got=$(identify -format '%m %wx%h' "$base/share/icons/hicolor/${size}x$size/apps/$app_id.png")
    if [ "$got" != "PNG ${size}x$size" ]; then
      echo "window-check: the ${size} px icon is $got" >&2
      return 1
    fi
  done
  out=$(desktop-file-validate "$base/share/applications/$app_id.desktop" 2>&1)
  if [ -n "$out" ]; then
    printf 'window-check: desktop-file-validate:\n%s\n' "$out" >&2
    return 1
  fi
  out=$(appstreamcli validate --no-net "$base/share/metainfo/$app_id.metainfo.xml" 2>&1) || {
    printf 'window-check: appstreamcli:\n%s\n' "$out" >&2
    return 1
  }
  if [[ $out != *"Validation was successful." ]]; then
    printf 'window-check: appstreamcli has remarks:\n%s\n' "$out" >&2
    return 1
  fi
  echo "window-check: $(wc -l <packaging/installed-files) files under $base; icons, desktop entry and metainfo valid"
}

# entry_key BASE KEY: the value of KEY in the desktop entry installed under
# the prefix BASE.
entry_key() {
  sed -n "s/^$2=//p" "$1/share/applications/$app_id.desktop"
}

# check_say BIN: the installed zorvend-say BIN names its version and makes
# the phrase of a fixed seed from a text on standard input.
check_say() {
  local bin=$1 version phrase
  version=$("$bin" --version)
  version=${version%%$'\n'*}
  if [[ $version != "zorvend-say (zorvend) "* ]]; then
    echo "window-check: $bin --version says: $version" >&2
    return 1
  fi
  phrase=$(printf 'a b a' | "$bin" --seed 1 --steps 3)
  if [ "$phrase" != "b a b a" ]; then
    echo "window-check: $bin made \"$phrase\" from standard input, not \"b a b a\"" >&2
    return 1
  fi
  echo "window-check: $version makes \"$phrase\" from standard input"
}
