// What an extraction command reports back, and the save that every one of them ends with.
#pragma once

#include <cstdint>
#include <functional>

#include "extract/text_place.h"
#include "extract/txt_stream.h"
#include "fileio/outcome.h"

struct FileImage;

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

// What a numbered extraction gives each entry as its Remark00.
enum class EntryRemark : uint8_t {
  kPath,    // the input's path as typed, as the game's text (as a Chinese Windows writes it)
  kOffset,  // the string's file offset, "%08Xh"
  kNone,
};

// The numbered extraction of one input (commands 1, 2, 7, 10): the file read whole, accept (when
// given) asked first (false: it reported why, and nothing is written), then each string the walk
// hands over appended to the TXT file as a record (ENG = the string, Remark00 as remark says),
// streamed as it is found (on two threads for large inputs). An input that cannot be read is
// reported, and nothing is written.
using ImageWalk = std::function<void(const FileImage& image, TextPlaceSink& sink)>;
using ImageCheck = std::function<bool(const FileImage& image)>;
ExtractResult ExtractFileText(const char* inputPath, const char* txtPath, EntryRemark remark,
                              const ImageWalk& walk, Reporter& report,
                              const ImageCheck& accept = {});

// "%08Xh" of an offset, into a buffer of at least 10 bytes (9 characters and the zero byte).
inline constexpr uint32_t kOffsetRemarkSize = 10;
void FormatOffsetRemark(uint32_t offset, char* out);

// Each string an entry (ENG = the string, Remark00 = the one remark), in the order handed over.
class DictPlaceSink final : public TextPlaceSink {
 public:
  DictPlaceSink(HMRStringDict& dict, const char* remark) : dict_(dict), remark_(remark) {}
  void Place(uint64_t offset, const char* text) override;

 private:
  HMRStringDict& dict_;
  const char* remark_;
};
