#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds Quellix without its tests and
# benchmarks and starts it. Later runs can start build/app/app/quellix directly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset app >/dev/null
cmake --build --preset app --target quellix
exec build/app/app/quellix
