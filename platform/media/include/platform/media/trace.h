// The media runtime's trace channel ("media"): interface calls, their HRESULTs and media types.
//   VEX_TRACE=media build/bin/platform_media_tests
#pragma once

#include <platform/base/error_names.h>
#include <platform/base/trace.h>

#include <string_view>

namespace vex::media {
extern const TraceChannel kMediaTrace;  // defined in error_table.cpp

// "Method() -> NAME" for a call without arguments worth printing.
inline void TraceResult(HRESULT hr, std::string_view method) {
    if (kMediaTrace.Enabled()) kMediaTrace.Write(method, "() -> ", HresultName(hr));
}
}  // namespace vex::media
