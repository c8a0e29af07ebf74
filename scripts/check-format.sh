#!/usr/bin/env bash
# Fails when a C++ file of the project (scripts/cpp-files.sh) differs from the repository's
# .clang-format, and names those files; `make format` rewrites them. It uses the Debian clang-format
# that scripts/install-deps.sh installs: another version may lay out the same code differently.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

clang_format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format not found; run scripts/install-deps.sh" >&2
  exit 2
fi

# One run over every file; --ferror-limit=1 makes it one diagnostic per unformatted file.
status=0
output="$(bash scripts/cpp-files.sh | xargs -0 -r "$clang_format" --style=file --dry-run -Werror --ferror-limit=1 2>&1)" ||
  status=$?
if [ "$status" -eq 0 ]; then
  echo "check-format: every C++ file matches .clang-format ($("$clang_format" --version))"
  exit 0
fi

unformatted="$(printf '%s\n' "$output" |
  sed -nE 's/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*$/\1/p' | sort -u)"
if [ -z "$unformatted" ]; then
  # clang-format failed for another reason, such as a file it could not read: show what it said.
  printf '%s\n' "$output" >&2
  exit 1
fi
printf '%s\n' "$unformatted" >&2
echo "check-format: $(printf '%s\n' "$unformatted" | wc -l) file(s) above differ from .clang-format;" \
  "\`make format\` rewrites them" >&2
exit 1
