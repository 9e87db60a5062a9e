#!/usr/bin/env bash
# The shared library exports its three entry points and nothing else.
set -euo pipefail
lib=$1
expected=$'CompressBufferMJPEGInternal\nCompressBuffer_MJPG\nMJPG_Compress_GetAPIExt'
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBVWRtdbvwr]$/ {print $3}' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ:"
  diff <(echo "$expected") <(echo "$actual") || true
  echo "0 passed, 1 failed"
  exit 1
fi
echo "exports: 1 passed, 0 failed"
