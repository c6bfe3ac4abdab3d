// What an extraction command reports back, and the save that every one of them ends with.
#pragma once

#include <cstdint>

#include "fileio/outcome.h"

class HMRStringDict;

struct ExtractResult {
  bool saved = false;    // the TXT dictionary received its entries
  uint32_t entries = 0;  // how many
};

// Appends the dictionary to the TXT file (folders made on the way); a failed write is reported.
ExtractResult SaveExtracted(const HMRStringDict& dict, const char* txtPath, Reporter& report);
