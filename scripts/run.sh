#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds Quellix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quellix
exec build/release/app/quellix
