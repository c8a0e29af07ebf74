# Shared by the scripts that drive the app on an X display. Source it.

# Prints the id of the visible panel window once it shows (10 s at most); prints nothing when it
# does not.
wait_for_panel() {
  local panel=""
  for _ in $(seq 1 100); do
    panel="$(xdotool search --onlyvisible --name '^Meterlark$' 2>/dev/null | head -n 1 || true)"
    [ -n "$panel" ] && break
    sleep 0.1
  done
  printf '%s' "$panel"
}
