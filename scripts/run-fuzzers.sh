#!/usr/bin/env bash
# Runs every fuzz_* target of a fuzz build for a bounded time on a copy of its seed corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?fuzz build folder}"
seconds="${2:-5}"
status=0
shopt -s nullglob
for target in "$build"/Fuzz/*/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"; name="${name#fuzz_}"
  corpus="$(mktemp -d)"
  if [ -d "$root/Fuzz/corpus/$name" ]; then cp -r "$root/Fuzz/corpus/$name/." "$corpus/"; fi
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix="$build/crash-$name-" "$corpus" >"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -o 'Done [0-9]* runs' "$build/fuzz-$name.log" | tail -1 || true))"
  else
    echo "fuzz $name: FAILED"; tail -40 "$build/fuzz-$name.log"; status=1
  fi
  rm -rf "$corpus"
done
exit $status
