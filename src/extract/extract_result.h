// What an extraction command reports back, and the save that every one of them ends with.
#pragma once

#include <cstdint>

#include "extract/text_place.h"
#include "fileio/outcome.h"

class HMRStringDict;

struct ExtractResult {
  bool saved = false;    // the TXT dictionary received its entries
  uint32_t entries = 0;  // how many
};

// Appends the dictionary to the TXT file (folders made on the way); a failed write is reported.
ExtractResult SaveExtracted(const HMRStringDict& dict, const char* txtPath, Reporter& report);

// Each string an entry (ENG = the string, Remark00 = the one remark), in the order handed over.
class DictPlaceSink final : public TextPlaceSink {
 public:
  DictPlaceSink(HMRStringDict& dict, const char* remark) : dict_(dict), remark_(remark) {}
  void Place(uint64_t offset, const char* text) override;

 private:
  HMRStringDict& dict_;
  const char* remark_;
};
