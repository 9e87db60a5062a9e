// The media runtime's trace channel ("media"): interface calls, their HRESULTs and media types.
//   VEX_TRACE=media build/bin/platform_media_tests
#pragma once

#include <platform/base/trace.h>

namespace vex::media {
inline const TraceChannel kMediaTrace{"media"};
}  // namespace vex::media
