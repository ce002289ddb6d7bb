#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format makes of
# it (.clang-format at the root), or a CMake file from what cmake-format makes
# of it (.cmake-format.yaml). Hand-laid tables are fenced in the sources with
# "// clang-format off" and "// clang-format on".
#   check-format.sh         check, print the offending places
#   check-format.sh --fix   rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
  mapfile -t cmake_files < <(git ls-files -- '*CMakeLists.txt' '*.cmake')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
  mapfile -t cmake_files < <(find . -path ./build -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print)
fi

if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  cmake-format -i "${cmake_files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "Formatting differs from .clang-format; scripts/check-format.sh --fix rewrites the files." >&2
  exit 1
fi
if ! cmake-format --check "${cmake_files[@]}"; then
  echo "CMake formatting differs from .cmake-format.yaml; scripts/check-format.sh --fix rewrites the files." >&2
  exit 1
fi
echo "format: ${#files[@]} C++ files as clang-format makes them, ${#cmake_files[@]} CMake files as cmake-format makes them"
