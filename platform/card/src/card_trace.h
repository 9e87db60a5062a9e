// The card library's trace channel: VEX_TRACE=card shows property calls, state changes of the
// capture filter, dropped frames and lost devices.
#pragma once

#include <platform/base/trace.h>

namespace vex::card {
extern const vex::TraceChannel kCardTrace;  // defined in card_state.cpp
}  // namespace vex::card
