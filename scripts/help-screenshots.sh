#!/usr/bin/env bash
# Makes the pictures of the help pages (Resources/Help/*.png) from the real app: it runs on a
# private headless display with a fixture home whose sign-ins point at a local stub of the two
# usage services, so every card has data. Open each picture and look at it before committing.
#
#   scripts/help-screenshots.sh [path/to/meterlark]     (default: build/main/Sources/App/meterlark)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib/panel.sh
source "$root/scripts/lib/panel.sh"

if [ "${1:-}" = "--inside-display" ]; then
  app="$2"; out="$3"
  home="$(mktemp -d "${TMPDIR:-/tmp}/meterlark-shots.XXXXXX")"
  server_pid=""; app_pid=""
  cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$home"
  }
  trap cleanup EXIT
  mkdir -p "$home/.config/Meterlark" "$home/.local/share" "$home/.codex" "$home/.claude" "$home/.vibe/logs/session" "$home/run"
  chmod 700 "$home/run"
  cp -r "$root/Tests/Fixtures/Claude/projects" "$home/.claude/projects"
  cp -r "$root/Tests/Fixtures/Vibe/store/unified" "$home/.vibe/logs/session/unified"
  echo '{"tokens":{"access_token":"fixture-token","account_id":"fixture-account"}}' >"$home/.codex/auth.json"
  echo '{"claudeAiOauth":{"accessToken":"fixture-token"}}' >"$home/.claude/.credentials.json"

  # The stub answers the usage paths with windows that reset a while from now.
  python3 - "$home/port" <<'PY' &
import http.server, json, sys, time
now = int(time.time())
bodies = {
    "/backend-api/wham/usage": {
        "rate_limit": {
            "primary_window": {"used_percent": 38, "limit_window_seconds": 18000, "reset_at": now + 2 * 3600 + 40 * 60},
            "secondary_window": {"used_percent": 61, "limit_window_seconds": 604800, "reset_at": now + 2 * 86400 + 5 * 3600},
        },
        "credits": {"unlimited": False, "balance": "37.40"},
        "rate_limit_reset_credits": {"available_count": 0},
    },
    "/api/oauth/usage": {
        "five_hour": {"utilization": 24, "resets_at": now + 3 * 3600 + 10 * 60},
        "seven_day": {"utilization": 47, "resets_at": now + 4 * 86400 + 7 * 3600},
    },
}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = bodies.get(self.path.split("?")[0])
        data = json.dumps(body).encode() if body is not None else b"{}"
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
open(sys.argv[1], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
  server_pid=$!
  for _ in $(seq 1 100); do [ -s "$home/port" ] && break; sleep 0.05; done
  origin="http://127.0.0.1:$(cat "$home/port")"
  printf '{"codex.serviceOrigin":"%s","claude.apiOrigin":"%s","vibe.monthlyBudgetUSD":25}\n' "$origin" "$origin" \
    >"$home/.config/Meterlark/defaults.json"

  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
  unset CLAUDE_CONFIG_DIR QT_QPA_PLATFORM
  xdotool mousemove 640 760
  "$app" &
  app_pid=$!
  panel="$(wait_for_panel)"
  [ -n "$panel" ] || { echo "help-screenshots: the panel did not appear" >&2; exit 1; }
  sleep 2
  # The pointer rests away from the panel, so no hover tip covers it.
  xdotool mousemove 5 5
  sleep 1
  shoot() {  # window, file[, greatest height]
    eval "$(xdotool getwindowgeometry --shell "$1")"
    HEIGHT="$(( ${3:-HEIGHT} < HEIGHT ? ${3:-HEIGHT} : HEIGHT ))"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
    # The panel's corners are rounded (radius 14); outside them the picture is transparent
    # rather than the bare display's black.
    convert "$2" -alpha set \( -size "${WIDTH}x${HEIGHT}" xc:none -fill white \
      -draw "roundrectangle 0,0,$((WIDTH - 1)),$((HEIGHT - 1)),14,14" \) -compose DstIn -composite "$2"
    echo "saved $2"
  }
  shoot "$panel" "$out/panel.png"
  # A click on the first card's headline text shows its details.
  eval "$(xdotool getwindowgeometry --shell "$panel")"
  xdotool mousemove "$((X + 60))" "$((Y + 140))" click 1
  sleep 1
  xdotool mousemove 5 5
  sleep 0.7
  # The header and the unfolded first card.
  shoot "$panel" "$out/panel-expanded.png" 600
  exit 0
fi

build="${BUILD_DIR:-$root/build/main}"
# Tall enough that the unfolded panel fits without a scroller.
export XVFB_SCREEN="${XVFB_SCREEN:-1280x1400x24}"
app="${1:-$build/Sources/App/meterlark}"
out="$build/help-screenshots"
mkdir -p "$out"
"$root/scripts/xvfb-run-tests.sh" "${BASH_SOURCE[0]}" --inside-display "$app" "$out"
echo "Pictures are in $out; copy the ones you keep into Resources/Help."
