// Command 5: a shorter file completed with the tail of a longer one.
#pragma once

#include <cstdint>

#include "fileio/outcome.h"

struct SpliceResult {
  bool inputFailed = false;  // an input could not be opened or read (the console asks to check)
  bool written = false;      // the output holds the spliced file
  uint32_t headBytes = 0;    // taken from the shorter file
  uint32_t tailBytes = 0;    // taken from the longer one
};

// The shorter file followed by the longer one's bytes from the shorter one's length on, written
// as the output. Problems are reported; a longer file that is not longer writes nothing.
SpliceResult SpliceTail(const char* longerPath, const char* shorterPath, const char* outputPath,
                        Reporter& report);
