#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. Every library's includes
# start at Sources/ (or at a kit's own Sources/), so the compiler alone would not notice.
#
#   scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# A folder, then the include prefixes its files may use besides their own folder's.
layers=(
  "Sources/Core|"
  "Sources/System|Core/"
  "Sources/Widgets|"
  "Sources/Providers/Model|Core/ System/"
  "Sources/Providers/Codex|Core/ System/ Providers/Model/"
  "Sources/Providers/Claude|Core/ System/ Providers/Model/"
  "Sources/Providers/Vibe|Core/ System/ Providers/Model/"
  "Murmur|Core/ Widgets/"
  "Goodhost|Core/ Widgets/ Murmur/"
  "Pathlore|Core/ Widgets/"
  "Sources/Features|Core/ System/ Widgets/ Providers/"
  "Sources/App|Core/ System/ Widgets/ Providers/ Features/ Murmur/ Goodhost/ Pathlore/"
)

status=0
for layer in "${layers[@]}"; do
  folder="${layer%%|*}"
  allowed="${layer#*|}"
  case "$folder" in
    Sources/*) own="${folder#Sources/}/" ;;
    *) own="$folder/" ;;
  esac
  while IFS= read -r -d '' file; do
    while IFS= read -r included; do
      case "$included" in */*) ;; *) continue ;; esac  # a header beside the file
      ok=0
      for prefix in "$own" $allowed; do
        case "$included" in "$prefix"*) ok=1 ;; esac
      done
      if [ "$ok" -eq 0 ]; then
        echo "check-layers: $file includes \"$included\", which $folder may not use" >&2
        status=1
      fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$file")
  done < <(find "$folder" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done
[ "$status" -eq 0 ] && echo "check-layers: every folder includes only the layers below it"
exit "$status"
