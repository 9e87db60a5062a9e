#!/usr/bin/env bash
# Installs what is missing, builds once and runs every test in parallel.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/build.sh" release
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)" "$@"
