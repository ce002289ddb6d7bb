#!/usr/bin/env bash
# Fuzzes a reader: builds the fuzz preset (clang, ASan, UBSan, libFuzzer),
# writes the seed corpus and runs the fuzzer for a number of seconds, then
# prints how many inputs it ran and the coverage reached.
#
#   scripts/fuzz.sh [seconds] [fuzz_bmp|fuzz_picture]      default 600 fuzz_bmp
#
# The corpus grows in build/fuzz/fuzz/corpus (fuzz_picture: picture-corpus)
# and later runs start from it. A crashing input lands in
# build/fuzz/fuzz/artifacts/ and the script fails; copy it into
# fuzz/regressions/ so that the replay tests keep replaying it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
target="${2:-fuzz_bmp}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ && "$target" =~ ^fuzz_(bmp|picture)$ ]]; then
  echo "usage: $0 [seconds] [fuzz_bmp|fuzz_picture]" >&2
  exit 2
fi

scripts/install-deps.sh --test
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "$target" "${target}_seeds"

out=build/fuzz/fuzz
if [[ "$target" == fuzz_bmp ]]; then
  corpus="$out/corpus" seeds="$out/seeds"
else
  corpus="$out/picture-corpus" seeds="$out/picture-seeds"
fi
mkdir -p "$corpus" "$out/artifacts"
"$out/${target}_seeds" "$seeds"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
log="$out/$target.log"
status=0
# The options the fuzzer's tests run with, as fuzz/CMakeLists.txt wrote them.
mapfile -t options <"$out/$target.options"
"$out/$target" "${options[@]}" -max_total_time="$seconds" \
  "$corpus" "$seeds" 2>&1 | tee "$log" || status=$?

echo
echo "== $target, ${seconds} s (log: $log)"
# The last status line carries the coverage; the final stats the totals.
grep -E '^#[0-9]+' "$log" | tail -n 1 || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
echo "corpus: $(find "$corpus" -type f | wc -l) files"
if [[ $status -ne 0 ]]; then
  echo "$target stopped with status $status; inputs kept:" >&2
  ls -l "$out/artifacts" >&2
  exit "$status"
fi
