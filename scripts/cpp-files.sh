#!/usr/bin/env bash
# Prints every C++ source and header of the project, NUL-separated and relative to the top of the
# repository: the app, its tests, benchmarks and fuzz targets, and the three kits. Build folders
# (build*) are skipped wherever they are. `make format` and scripts/check-format.sh share this list.
set -euo pipefail
cd "$(dirname "$0")/.."
find Sources Tests Benchmarks Fuzz Murmur Goodhost Pathlore \
  -type d -name 'build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z
