// The platform's creatable classes of device and filter registration.
#pragma once

#include <platform/media/filter_mapper.h>

namespace vex::media::detail {

ICreateDevEnum *NewDeviceEnumerator();
// One object answering IFilterMapper2 and IFilterMapper.
IUnknown *NewFilterMapper();

}  // namespace vex::media::detail
