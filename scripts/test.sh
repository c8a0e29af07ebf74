#!/usr/bin/env bash
# Builds and runs every test headlessly: checks that every C++ file is formatted and includes only
# the layers below its own, runs the suite under AddressSanitizer + UndefinedBehaviorSanitizer and
# every fuzz target briefly on its seed corpus, then the whole suite on the normal build (whose ctest
# summary closes the output).
#
# Each suite runs in the caller's time zone, or in SANITIZER_TZ and TESTS_TZ when they name one
# (.ci/run picks two far from UTC and from each other, so that a test that depends on the zone fails
# there). With FAIL_ON_SKIP set, a test that skips fails the run, named.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

jobs="${JOBS:-$(nproc)}"
fuzz_seconds="${FUZZ_SECONDS:-5}"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

configure() {  # dir, extra cmake args...
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
}

# ctest on a build folder in a time zone ("" keeps the caller's). Its output is also kept in
# DIR/ctest.log, where the summary's closing list names the tests that skipped.
run_tests() {  # dir, zone, ctest args...
  local dir="$1" zone="$2"; shift 2
  local zone_env=()
  if [ -n "$zone" ]; then
    # Without the zone's file the C library quietly takes UTC, and the run would prove nothing.
    if [ ! -f "/usr/share/zoneinfo/$zone" ]; then
      echo "test.sh: unknown time zone $zone (is tzdata installed?)" >&2
      exit 1
    fi
    zone_env=("TZ=$zone")
  fi
  env "${zone_env[@]}" ctest --test-dir "$dir" --output-log "$dir/ctest.log" "$@"
  if [ -n "${FAIL_ON_SKIP:-}" ]; then
    local skipped
    skipped="$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$dir/ctest.log")"
    if [ -n "$skipped" ]; then
      echo "test.sh: tests skipped where everything they need is installed (FAIL_ON_SKIP); see $dir/ctest.log:" >&2
      sed 's/^/  /' <<<"$skipped" >&2
      exit 1
    fi
  fi
}

echo "== format and layers"
bash scripts/check-format.sh
bash scripts/check-layers.sh

mkdir -p build
echo "== sanitizer build (ASan + UBSan)"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DMETERLARK_SANITIZE=ON -DMETERLARK_BUILD_BENCHMARKS=OFF
cmake --build build/asan -j "$jobs"
echo "== sanitizer tests${SANITIZER_TZ:+ (TZ=$SANITIZER_TZ)}"
# The window tests that drive the real app under their own Xvfb (AppEndToEndTests,
# PanelScreenshots.*, WindowFit.*, UpdateWindow.*, Accessibility.*) need timing that a sanitized
# build cannot keep, and EmbedAsSubproject builds a host project of its own; they run in the normal
# build below.
# Allocation stacks are unwound fully, not by frame pointers, which the system's libraries lack:
# scripts/lsan.supp names the few leaks it allows by function.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0:${ASAN_OPTIONS:-}" \
LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_tests build/asan "${SANITIZER_TZ:-}" --output-on-failure -j "$jobs" --timeout 300 -E "^(AppEndToEndTests|PanelScreenshots\..*|WindowFit\..*|UpdateWindow\..*|Accessibility\..*|EmbedAsSubproject)$"

echo "== fuzz targets (${fuzz_seconds}s each)"
CC=clang-14 CXX=clang++-14 configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERLARK_BUILD_FUZZERS=ON
cmake --build build/fuzz -j "$jobs"
bash scripts/run-fuzzers.sh build/fuzz "$fuzz_seconds"

echo "== build"
configure build/main -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/main -j "$jobs"
echo "== tests${TESTS_TZ:+ (TZ=$TESTS_TZ)}"
run_tests build/main "${TESTS_TZ:-}" --output-on-failure -j "$jobs" --timeout 300
