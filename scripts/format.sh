#!/usr/bin/env bash
# The product's sources follow .clang-format.
#   bash scripts/format.sh          formats every product file in place
#   bash scripts/format.sh --check  lists the files that do not follow it and fails
# Product files: the C++ sources and headers of the program folders (tests
# and benchmarks are formatted as they are touched).
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "clang-format is not installed (scripts/deps.sh installs it)" >&2
  exit 77
fi
mapfile -t files < <(find app serial decode graph record upgrade platform tools -name '*.cpp' -o -name '*.h' | sort)
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    "$CLANG_FORMAT" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    printf '%s does not follow .clang-format (bash scripts/format.sh)\n' "${bad[@]}" >&2
    exit 1
  fi
  echo "${#files[@]} product files follow .clang-format"
else
  "$CLANG_FORMAT" -i "${files[@]}"
fi
