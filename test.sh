#!/usr/bin/env bash
# Installs what is missing, builds once and runs every test in parallel.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/build.sh" release
# Tests labelled "long" (hours of data, gigabytes of files) run only with VEX_LONG_TESTS=1.
exclude=(-LE long)
[ "${VEX_LONG_TESTS:-0}" = 1 ] && exclude=()
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)" "${exclude[@]}" "$@"
