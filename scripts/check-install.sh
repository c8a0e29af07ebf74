#!/usr/bin/env bash
# Installs a build into a temporary prefix as the README does (stripped) and checks what a desktop
# needs to find the app: the executable without its debug information, a valid desktop entry that
# names it, and the icon the entry names.
#
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
if ! command -v desktop-file-validate >/dev/null 2>&1; then
  echo "check-install: desktop-file-validate is not installed; skipping" >&2
  exit 77
fi
prefix="$(mktemp -d "${TMPDIR:-/tmp}/meterlark-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" --strip >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
[ -x "$prefix/bin/meterlark" ] || fail "no executable at bin/meterlark"
sections="$(readelf --section-headers --wide "$prefix/bin/meterlark")" || fail "bin/meterlark is not an ELF executable"
if grep -q '\.debug_' <<<"$sections"; then fail "bin/meterlark keeps its debug information"; fi
entry="$prefix/share/applications/meterlark.desktop"
[ -f "$entry" ] || fail "no desktop entry at share/applications/meterlark.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Exec=meterlark' "$entry" || fail "the desktop entry does not start meterlark"
icon="$(sed -n 's/^Icon=//p' "$entry")"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" || fail "the icon is not an SVG"
echo "check-install: executable ($(stat -c %s "$prefix/bin/meterlark") bytes), desktop entry and icon installed under $prefix"
