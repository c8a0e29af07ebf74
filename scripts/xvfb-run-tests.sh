#!/usr/bin/env bash
# Runs one command on a private headless X display with the openbox window manager, then stops
# both. The display number is picked by Xvfb itself, so parallel runs never collide.
#
#   scripts/xvfb-run-tests.sh COMMAND [ARGS...]
#
# Exits with the command's status; with 77 (the test-skip status) when Xvfb or openbox is not
# installed; with 1 when the display cannot be started. Screen size: XVFB_SCREEN (1280x800x24).
# With XVFB_SESSION_BUS set, the command also gets a private session bus, on which assistive
# technology's bus (AT-SPI) starts when asked for; 77 when dbus-run-session is not installed. The
# command finds the window manager's process id in XVFB_WM_PID.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
tools=(Xvfb openbox)
if [ -n "${XVFB_SESSION_BUS:-}" ]; then tools+=(dbus-run-session); fi
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "xvfb-run-tests: $tool is not installed; skipping" >&2
    exit 77
  fi
done

screen="${XVFB_SCREEN:-1280x800x24}"
workdir="$(mktemp -d "${TMPDIR:-/tmp}/meterlark-xvfb.XXXXXX")"
xvfb_pid=""
openbox_pid=""

cleanup() {
  # Only the processes started here, by their ids.
  # A test may have paused the window manager (XVFB_WM_PID); a stopped process never ends.
  if [ -n "$openbox_pid" ]; then
    kill -CONT "$openbox_pid" 2>/dev/null
    kill "$openbox_pid" 2>/dev/null
    wait "$openbox_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -displayfd: Xvfb picks a free display and writes its number once it accepts connections.
exec 3>"$workdir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-

display=""
for _ in $(seq 1 100); do
  display="$(tr -d '[:space:]' <"$workdir/display" 2>/dev/null)"
  [ -n "$display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "xvfb-run-tests: Xvfb did not start" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY

# openbox reads its own settings from the user's folders; keep it away from the real ones.
mkdir -p "$workdir/openbox-config"
XDG_CONFIG_HOME="$workdir/openbox-config" openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
openbox_pid=$!

# The window manager is ready once it has announced itself on the root window.
ready=""
for _ in $(seq 1 100); do
  if command -v xprop >/dev/null 2>&1; then
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then ready=1; break; fi
  else
    sleep 0.5; ready=1; break
  fi
  if ! kill -0 "$openbox_pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ -z "$ready" ]; then
  echo "xvfb-run-tests: openbox did not start" >&2
  cat "$workdir/openbox.log" >&2
  exit 1
fi

# Tests that must see what happens before the window manager frames a window pause it by this id.
export XVFB_WM_PID="$openbox_pid"

if [ -n "${XVFB_SESSION_BUS:-}" ]; then
  # The buses keep their sockets in the runtime folder: this run's own, removed with it.
  mkdir -p "$workdir/runtime"
  chmod 700 "$workdir/runtime"
  XDG_RUNTIME_DIR="$workdir/runtime" dbus-run-session -- "$@"
  exit $?
fi
"$@"
exit $?
