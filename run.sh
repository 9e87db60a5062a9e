#!/usr/bin/env bash
# The main job: installs what is missing, builds, and encodes a demonstration
# frame with mjpgenc, reporting what it wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/build.sh" release
mkdir -p "$root/out"
"$root/build/bin/mjpgenc" --demo --output "$root/out/demo.jpg" "$@"
