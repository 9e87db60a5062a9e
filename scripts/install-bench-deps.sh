#!/usr/bin/env bash
# Installs what the benchmarks compare against (scripts/bench-packages.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh" "$here/bench-packages.txt"
