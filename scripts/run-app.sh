#!/usr/bin/env bash
# Builds and launches Meterlark.
#
#   scripts/run-app.sh            build, then run the app on the current desktop
#
# Without a display (no DISPLAY), the app is started on a private headless X display with a
# window manager instead; a screenshot of its panel is saved in the build folder, its path is
# printed, and everything started here is stopped again.
#
# BUILD_DIR picks the build folder (default: build/main, shared with the tests); extra arguments go to cmake --build.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib/panel.sh
source "$root/scripts/lib/panel.sh"
build="${BUILD_DIR:-$root/build/main}"

if [ "${1:-}" = "--capture-inside-display" ]; then
  # Runs on the headless display started below.
  app="$2"; shot="$3"
  geometry="$(xdotool getdisplaygeometry)"
  width="${geometry% *}"; height="${geometry#* }"
  xdotool mousemove "$((width / 2))" "$((height * 3 / 4))"
  "$app" &
  app_pid=$!
  panel="$(wait_for_panel)"
  status=0
  if [ -n "$panel" ]; then
    sleep 2  # the first refresh fills the cards
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    import -window root -crop "$((WIDTH + 48))x$((HEIGHT + 48))+$((X - 24))+$((Y - 24))" +repage "$shot"
    echo "Meterlark ran headless; screenshot of its panel: $shot"
  else
    echo "run-app: the panel did not appear" >&2
    status=1
  fi
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  exit "$status"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target meterlark -j "$(nproc)" "$@"
app="$build/Sources/App/meterlark"

if [ -n "${DISPLAY:-}" ]; then
  exec "$app"
fi

for tool in Xvfb openbox xdotool import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run-app: no DISPLAY, and $tool is missing for the headless run (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
# A private runtime folder keeps this copy apart from one that may run on the real desktop; the
# tools' data (sign-ins, logs) is read from the real home, so the cards show the machine's data.
runtime="$(mktemp -d "${TMPDIR:-/tmp}/meterlark-run.XXXXXX")"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" "$root/scripts/xvfb-run-tests.sh" \
  "${BASH_SOURCE[0]}" --capture-inside-display "$app" "$build/meterlark-panel.png"
