# The environment of the project's Wine prefix, for scripts/wine-run and the
# Windows tests; sourced, not run. wine_prefix_ready makes the prefix on its
# first use.
cache=${ZORVEND_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorvend}
export WINEPREFIX=${ZORVEND_WINEPREFIX:-$cache/wine}
export WINEARCH=win64
export WINEDEBUG=-all
# No .NET or Gecko installer dialogs: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# WINEPATH holds Windows paths: the host's / is drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
mingw_dlls="/usr/lib/gcc/x86_64-w64-mingw32/$(x86_64-w64-mingw32-gcc-posix -dumpversion)"
WINEPATH="$(windows_path "$mingw_dlls");$(windows_path /usr/x86_64-w64-mingw32/lib)"
# Qt for Windows, when $ZORVEND_QT names it: its DLLs and its plugins.
if [ -n "${ZORVEND_QT:-}" ]; then
  WINEPATH+=";$(windows_path "$ZORVEND_QT/bin")"
  export QT_PLUGIN_PATH
  QT_PLUGIN_PATH=$(windows_path "$ZORVEND_QT/plugins")
fi
export WINEPATH

wine_prefix_ready() {
  [ -f "$WINEPREFIX/.zorvend-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Made once, by whichever of the programs started together gets the lock
  # first (the build starts several to list their tests).
  (
    flock 9
    [ -f "$WINEPREFIX/.zorvend-ready" ] && exit 0
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    # Debian's Wine has no Tahoma: the dialog and UI fonts Qt asks for are
    # mapped to DejaVu Sans, which has Cyrillic letters.
    for font in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ \
        /d "DejaVu Sans" /f >/dev/null 2>&1
    done
    wineserver -w
    touch "$WINEPREFIX/.zorvend-ready"
  ) 9>"$WINEPREFIX.lock"
}
