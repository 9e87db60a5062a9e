// Lists the AVI filters in the DirectShow filter category (called once at load).
#pragma once

namespace vex::media::detail {
void ListAviFilters();
}
