#!/usr/bin/env bash
# Builds a small host project that takes Meterlark in with add_subdirectory and links one of its
# libraries by its namespaced name, the way a project embedding it would: the host sets no C++
# standard of its own, and neither Meterlark's tests nor its benchmarks are configured inside it.
#
#   scripts/check-embed.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/meterlark-embed.XXXXXX")"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/host"
cat >"$work/host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Host LANGUAGES C CXX)
add_subdirectory("$root" meterlark)
add_executable(host main.cpp)
target_link_libraries(host PRIVATE Meterlark::Core)
CMAKE
cat >"$work/host/main.cpp" <<'CPP'
#include <compare>
#include <cstdio>

#include "Core/Decimal.h"

int main() {
    const auto a = meterlark::Decimal::parse("1.25");
    const auto b = meterlark::Decimal::parse("1.5");
    if (!a || !b) return 1;
    const std::partial_ordering order = *a <=> *b;
    std::puts(order < 0 ? "ordered" : "unordered");
    return order < 0 ? 0 : 1;
}
CPP

fail() { echo "check-embed: $*" >&2; exit 1; }
cmake -S "$work/host" -B "$work/build" -G Ninja -DMETERLARK_BUILD_GUI=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "the host project does not configure"; }
[ ! -d "$work/build/meterlark/Tests" ] || fail "the tests were configured inside the host"
[ ! -d "$work/build/meterlark/Benchmarks" ] || fail "the benchmarks were configured inside the host"
cmake --build "$work/build" --target host -j "${JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; fail "the host does not build against Meterlark::Core"; }
"$work/build/host" >/dev/null || fail "the host's program failed"
echo "check-embed: a host project builds and runs against Meterlark::Core"
