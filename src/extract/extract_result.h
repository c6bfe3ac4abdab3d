// What an extraction command reports back, and the save that every one of them ends with.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "extract/text_place.h"
#include "extract/txt_stream.h"
#include "fileio/outcome.h"

struct ExtractResult {
  bool saved = false;    // the TXT dictionary received its entries
  uint32_t entries = 0;  // how many
};

// Appends the dictionary to the TXT file (folders made on the way); a failed write is reported.
ExtractResult SaveExtracted(const HMRStringDict& dict, const char* txtPath, Reporter& report);

// The same append with the records streamed as walk hands them to the stream, instead of a
// dictionary built first: the same bytes and reports. large: write on a second thread.
ExtractResult StreamExtracted(const char* txtPath, bool large,
                              const std::function<void(TxtStream&)>& walk, Reporter& report);

// What an append came to, reported; entries is the count it added.
ExtractResult ReportAppend(const TxtAppend& append, uint32_t entries, const char* txtPath,
                           Reporter& report);

// Inputs from this size on are streamed on two threads.
inline constexpr uint64_t kStreamOnTwoThreads = uint64_t{4} << 20;

// Each string an entry (ENG = the string, Remark00 = the one remark), in the order handed over.
class DictPlaceSink final : public TextPlaceSink {
 public:
  DictPlaceSink(HMRStringDict& dict, const char* remark) : dict_(dict), remark_(remark) {}
  void Place(uint64_t offset, const char* text) override;

 private:
  HMRStringDict& dict_;
  const char* remark_;
};

// Each string a record of the stream (ENG = the string, Remark00 = the one remark).
class TxtPlaceSink final : public TextPlaceSink {
 public:
  TxtPlaceSink(TxtStream& stream, const char* remark)
      : stream_(stream),
        remark_(remark),
        remarkLength_(static_cast<uint32_t>(std::strlen(remark))) {}
  void Place(uint64_t offset, const char* text) override;

 private:
  TxtStream& stream_;
  const char* remark_;
  uint32_t remarkLength_;
};
