#!/usr/bin/env bash
# Fuzzes the BMP reader: builds the fuzz preset (clang, ASan, UBSan, libFuzzer),
# writes the seed corpus and runs fuzz_bmp for a number of seconds, then prints
# how many inputs it ran and the coverage reached.
#
#   scripts/fuzz.sh [seconds]      default 600
#
# The corpus grows in build/fuzz/fuzz/corpus and later runs start from it. A
# crashing input lands in build/fuzz/fuzz/artifacts/ and the script fails; copy
# it into fuzz/regressions/ so that the fuzz_bmp_replay test keeps replaying it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds]" >&2
  exit 2
fi

scripts/install-deps.sh --test
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_bmp fuzz_bmp_seeds

out=build/fuzz/fuzz
mkdir -p "$out/corpus" "$out/artifacts"
"$out/fuzz_bmp_seeds" "$out/seeds"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
log="$out/fuzz_bmp.log"
status=0
# The options the fuzz_bmp tests run with, as fuzz/CMakeLists.txt wrote them.
mapfile -t options <"$out/fuzz_bmp.options"
"$out/fuzz_bmp" "${options[@]}" -max_total_time="$seconds" \
  "$out/corpus" "$out/seeds" 2>&1 | tee "$log" || status=$?

echo
echo "== fuzz_bmp, ${seconds} s (log: $log)"
# The last status line carries the coverage; the final stats the totals.
grep -E '^#[0-9]+' "$log" | tail -n 1 || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
echo "corpus: $(find "$out/corpus" -type f | wc -l) files"
if [[ $status -ne 0 ]]; then
  echo "fuzz_bmp stopped with status $status; inputs kept:" >&2
  ls -l "$out/artifacts" >&2
  exit "$status"
fi
