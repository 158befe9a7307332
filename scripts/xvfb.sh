# Sourced by the scripts and tests that need a private X server.
#
# start_xvfb [WIDTHxHEIGHT] [XVFB-OPTION...]: starts Xvfb with one 24-bit screen
# (1280x800 by default) on a display it picks itself (-displayfd), so parallel
# runs and displays already taken never collide; sets xvfb_pid and exports
# DISPLAY. Returns 1, with Xvfb's last words on stderr, when it does not start.
# The caller stops it: kill "$xvfb_pid".
start_xvfb() {
  local size=${1:-1280x800}
  [ $# -eq 0 ] || shift
  local out log i
  out=$(mktemp)
  log=$(mktemp)
  Xvfb -displayfd 3 "$@" -screen 0 "${size}x24" -nolisten tcp 3>"$out" >/dev/null 2>"$log" &
  xvfb_pid=$!
  for ((i = 0; i < 200; i++)); do
    [ -s "$out" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$out" ]; then
    echo "Xvfb did not start: $(tail -n 3 "$log" | tr '\n' ' ')" >&2
    rm -f "$out" "$log"
    return 1
  fi
  DISPLAY=":$(head -n 1 "$out")"
  export DISPLAY
  rm -f "$out" "$log"
}
