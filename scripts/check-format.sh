#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format makes of
# it (.clang-format at the root), a CMake file from what cmake-format makes of
# it (.cmake-format.yaml), or shellcheck has a note on a shell script. Hand-laid
# tables are fenced in the sources with "// clang-format off" and
# "// clang-format on".
#   check-format.sh         check, print the offending places
#   check-format.sh --fix   rewrite the C++ and CMake files in place
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
  mapfile -t cmake_files < <(git ls-files -- '*CMakeLists.txt' '*.cmake')
  mapfile -t all_files < <(git ls-files)
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
  mapfile -t cmake_files < <(find . -path ./build -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print)
  mapfile -t all_files < <(find . -path ./build -prune -o -path ./.git -prune -o -type f -print)
fi
# Shell scripts: named *.sh, or starting with a #! line for bash or sh (.ci/run).
shell_files=()
for f in "${all_files[@]}"; do
  if [[ $f == *.sh ]] || head -c 64 "$f" | head -n 1 | grep -qE '^#!(/usr)?/bin/(env )?(ba)?sh( |$)'; then
    shell_files+=("$f")
  fi
done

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
if ! shellcheck "${shell_files[@]}"; then
  echo "shellcheck has notes on the shell scripts above." >&2
  exit 1
fi
echo "format: ${#files[@]} C++ files as clang-format makes them, ${#cmake_files[@]} CMake files as cmake-format makes them, ${#shell_files[@]} shell scripts without a note from shellcheck"
