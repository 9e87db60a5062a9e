#!/usr/bin/env bash
# Shows the suite's windows on a private virtual display (Xvfb) and saves pictures of them in
# out/screenshots/, so that anyone can look at what a person sees.
#   scripts/screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" "$root/scripts/screenshot-packages.txt"
"$root/scripts/build.sh" release ui_showcase bars_showcase shell_showcase mjpg_page_showcase
out="$root/out/screenshots"
mkdir -p "$out"

# A display number nobody uses.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
"$root/build/bin/ui_showcase" "$out/ui_frame.png"
echo "wrote $out/ui_frame.png"
"$root/build/bin/bars_showcase" "$out/ui_bars.png"
echo "wrote $out/ui_bars.png"

# The video renderer types of the capture layer, each showing the 4:3 test picture in an 800x360
# window (the windowless types letterboxed; the overlay path fills its window).
"$root/scripts/build.sh" release ds_cap_renderer_shots
"$root/build/bin/ds_cap_renderer_shots" "$out"
# The main frame's bars and the about box from each language module.
for language in jpn eng; do
  module="VEXLang_$(echo "$language" | tr a-z A-Z).dll"
  "$root/build/bin/shell_showcase" "$module" "$out/shell_frame_$language.png" \
    "$out/shell_about_$language.png"
  echo "wrote $out/shell_frame_$language.png $out/shell_about_$language.png"
done
"$root/build/bin/mjpg_page_showcase" "$out/mjpg_encoder_page.png"
echo "wrote $out/mjpg_encoder_page.png"
# The MPEG-2 and H.264 encoders' property pages (codec module), each with its GOP length just
# changed.
"$root/scripts/build.sh" release codecs_page_showcase
"$root/build/bin/codecs_page_showcase" "$out/codecs_mpeg2_page.png" "$out/codecs_h264_page.png"
echo "wrote $out/codecs_mpeg2_page.png $out/codecs_h264_page.png"
# VexUtil's dialog with two cards, the second (24 bits) selected.
"$root/scripts/build.sh" release vexutil_showcase
"$root/build/bin/vexutil_showcase" "$out/vexutil.png"
echo "wrote $out/vexutil.png"
