// A disk that fills up in the middle of a run: while a WriteFault lives, every write of the
// process fails once the given number of bytes has gone out.
#pragma once

#include <cstdint>

#include "fileio/platform.h"

namespace testing_support {

class WriteFault {
 public:
  explicit WriteFault(uint64_t bytes) { plat::SetWriteFaultAfter(bytes); }
  ~WriteFault() { plat::SetWriteFaultAfter(plat::kNoWriteFault); }
  WriteFault(const WriteFault&) = delete;
  WriteFault& operator=(const WriteFault&) = delete;
};

}  // namespace testing_support
