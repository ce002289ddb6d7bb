#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format makes of
# it (.clang-format at the root). Hand-laid tables are fenced in the sources
# with "// clang-format off" and "// clang-format on".
#   check-format.sh         check, print the offending places
#   check-format.sh --fix   rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi

if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "Formatting differs from .clang-format; scripts/check-format.sh --fix rewrites the files." >&2
  exit 1
fi
echo "format: ${#files[@]} files as clang-format makes them"
