// What the test process takes through operator new: the most held at once since Start, and
// how many allocations were made. For tests that show a core's memory stays bounded.
#pragma once

#include <cstddef>

namespace alloc_meter {

struct Figures {
  size_t peakBytes = 0;  // above what was held at Start
  size_t allocations = 0;
};

void Start();
Figures Read();

}  // namespace alloc_meter
