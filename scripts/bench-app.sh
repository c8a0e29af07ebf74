#!/usr/bin/env bash
# Measures the app on a private headless display with a fixture home (no sign-ins):
#   - start-up: process start to the panel's first paint, warm (median of RUNS launches);
#   - resident memory with the panel shown;
#   - the toggle key: from the key press (xdotool) to the panel painted, warm (median of RUNS);
#   - CPU while the panel sits open for IDLE_SECONDS (only the one-second ticker runs).
# With CLAUDE_PROJECTS set to a log folder, the fixture home's ~/.claude/projects points there, so
# the Claude card tallies it; SETTLE_SECONDS (2) is the wait for the first refresh to finish
# before the memory is read.
#
#   scripts/bench-app.sh [path/to/meterlark]     (default: build/main/Sources/App/meterlark)
#
# BUILD_DIR picks the build folder (default: build/main, as the other scripts).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "${1:-}" = "--inside-display" ]; then
  app="$2"
  runs="${RUNS:-7}"
  idle="${IDLE_SECONDS:-20}"
  settle="${SETTLE_SECONDS:-2}"
  home="$(mktemp -d "${TMPDIR:-/tmp}/meterlark-bench.XXXXXX")"
  trap 'rm -rf "$home"' EXIT
  mkdir -p "$home/.config" "$home/.local/share" "$home/.claude/projects" "$home/run"
  chmod 700 "$home/run"
  if [ -n "${CLAUDE_PROJECTS:-}" ]; then
    rmdir "$home/.claude/projects"
    ln -s "$CLAUDE_PROJECTS" "$home/.claude/projects"
  fi
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
         XDG_RUNTIME_DIR="$home/run" METERLARK_TRACE_STARTUP=1
  unset CLAUDE_CONFIG_DIR
  xdotool mousemove 640 600

  wait_for_paint() {  # $1: stderr file
    for _ in $(seq 1 200); do
      grep -q "first-paint" "$1" 2>/dev/null && return 0
      sleep 0.02
    done
    return 1
  }

  startups=()
  in_process=()
  pid=""
  for run in $(seq 1 "$runs"); do
    err="$home/stderr.$run"
    start_ns="$(date +%s%N)"
    "$app" 2>"$err" &
    pid=$!
    if ! wait_for_paint "$err"; then echo "bench-app: no first paint" >&2; cat "$err" >&2; kill "$pid"; exit 1; fi
    painted_ms="$(sed -n 's/.*first-paint presentation=1 epoch-ms=\([0-9.]*\).*/\1/p' "$err" | head -n 1)"
    since_start="$(sed -n 's/.*since-start-ms=\([0-9.-]*\).*/\1/p' "$err" | head -n 1)"
    startups+=("$(awk -v p="$painted_ms" -v s="$start_ns" 'BEGIN { printf "%.1f", p - s / 1e6 }')")
    in_process+=("$since_start")
    if [ "$run" -lt "$runs" ]; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  echo "start-up to first paint (ms, warm, $runs runs): median $(median "${startups[@]}"); all: ${startups[*]}"
  echo "  as the app measures it from its kernel start time (10 ms ticks): median $(median "${in_process[@]}")"

  # The last copy stays open: the first refresh settles, then it idles with only its ticker.
  sleep "$settle"
  rss_kb="$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")"
  hwm_kb="$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")"
  echo "resident memory with the panel shown: $(awk -v k="$rss_kb" 'BEGIN { printf "%.1f MB", k / 1024 }') (peak $(awk -v k="$hwm_kb" 'BEGIN { printf "%.1f MB", k / 1024 }'))"

  # The toggle key on the last copy: hidden, then shown again; each showing prints one first-paint
  # line. The press is timed from just before xdotool starts, so the figure includes xdotool's own
  # start (measured alone below).
  panel_shown() { xdotool search --onlyvisible --name '^Meterlark$' >/dev/null 2>&1; }
  wait_until() {  # $1: a command that succeeds once it holds
    for _ in $(seq 1 250); do "$@" && return 0; sleep 0.02; done
    return 1
  }
  panel_hidden() { ! panel_shown; }
  paints() { grep -c "first-paint" "$err"; }
  toggles=()
  for _ in $(seq 1 "$runs"); do
    xdotool key --delay 0 ctrl+alt+super+l
    if ! wait_until panel_hidden; then echo "bench-app: the toggle key did not hide the panel" >&2; kill "$pid"; exit 1; fi
    sleep 0.3
    before="$(paints)"
    pressed_ns="$(date +%s%N)"
    xdotool key --delay 0 ctrl+alt+super+l
    more_paints() { [ "$(paints)" -gt "$before" ]; }
    if ! wait_until more_paints; then echo "bench-app: the toggle key did not show the panel" >&2; kill "$pid"; exit 1; fi
    painted_ms="$(sed -n 's/.*first-paint presentation=[0-9]* epoch-ms=\([0-9.]*\).*/\1/p' "$err" | tail -n 1)"
    toggles+=("$(awk -v p="$painted_ms" -v s="$pressed_ns" 'BEGIN { printf "%.1f", p - s / 1e6 }')")
    sleep 0.3
  done
  xdotool_ms=()
  for _ in $(seq 1 "$runs"); do
    t0="$(date +%s%N)"; xdotool getmouselocation >/dev/null; t1="$(date +%s%N)"
    xdotool_ms+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')")
  done
  echo "toggle key press to panel painted (ms, warm, $runs runs): median $(median "${toggles[@]}"); all: ${toggles[*]}"
  echo "  of which starting xdotool and one request to the server (ms): median $(median "${xdotool_ms[@]}")"

  ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
  hz="$(getconf CLK_TCK)"
  before="$(ticks)"; t0="$(date +%s%N)"
  sleep "$idle"
  after="$(ticks)"; t1="$(date +%s%N)"
  awk -v a="$after" -v b="$before" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "CPU with the panel open (%.0f s): %.2f %% of one core\n", (t1 - t0) / 1e9, 100 * (a - b) / hz / ((t1 - t0) / 1e9) }'
  if ! xdotool search --onlyvisible --name '^Meterlark$' >/dev/null; then echo "bench-app: the panel was not showing" >&2; fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
  exit 0
fi

build="${BUILD_DIR:-$root/build/main}"
app="${1:-$build/Sources/App/meterlark}"
if [ ! -x "$app" ]; then
  echo "bench-app: $app not found; build the meterlark target first" >&2
  exit 1
fi
exec "$root/scripts/xvfb-run-tests.sh" "${BASH_SOURCE[0]}" --inside-display "$(cd "$(dirname "$app")" && pwd)/$(basename "$app")"
