#include "inject/stcm_inject.h"

#include <algorithm>
#include <cstring>

#include "dict/string_dict.h"
#include "extract/stcm_text.h"
#include "inject/lookup_batch.h"

namespace {

// Looks the entries up a batch at a time as the walk hands them over. A patch writes only inside
// its own entry's area, which the walk has passed and no other entry overlaps, so the lookups
// of a batch see the texts of the unpatched script.
class PatchSink final : public StcmEntrySink {
 public:
  PatchSink(uint8_t* image, uint32_t size, const HMRStringDict& dict, LogSink& log,
            StcmPatchCounts& counts)
      : image_(image), size_(size), dict_(dict), log_(log), counts_(counts) {}

  void Entry(const StcmTextEntry& entry) override {
    entries_[batch_.Count()] = entry;
    batch_.Add(reinterpret_cast<const char*>(image_ + entry.text));
    if (batch_.Full()) PatchBatch();
  }

  void PatchBatch() {
    batch_.LookUp(dict_);
    for (uint32_t k = 0; k < batch_.Count(); ++k) Patch(entries_[k], batch_.Item(k));
    batch_.Clear();
  }

 private:
  void Patch(const StcmTextEntry& entry, const DictItem* item) {
    ++counts_.entries;
    if (item == nullptr) {
      ++counts_.notFound;
      return;
    }
    const uint32_t chiLength = item->chiLength;
    // Scripts hold false entries among their opcodes: an untranslated dictionary entry must not
    // blank them, so an empty translation changes nothing.
    if (chiLength == 0 || item->chi == nullptr) {
      ++counts_.untranslated;
      return;
    }
    uint8_t* text = image_ + entry.text;
    const uint64_t inFile = std::min<uint64_t>(entry.area, uint64_t{size_} - entry.text);
    // The translation's zero must lie in the area; at the end of the file it may be the end of
    // the file itself, as the text's own was.
    if (uint64_t{chiLength} + 1 > entry.area || chiLength > inFile) {
      log_.WriteLine(reinterpret_cast<const char*>(text), entry.textLength);
      ++counts_.tooLong;
      return;
    }
    std::memcpy(text, item->chi, chiLength);
    std::memset(text + chiLength, 0, inFile - chiLength);
    ++counts_.translated;
  }

  uint8_t* image_;
  uint32_t size_;
  const HMRStringDict& dict_;
  LogSink& log_;
  StcmPatchCounts& counts_;
  LookupBatch batch_;
  StcmTextEntry entries_[LookupBatch::kSize];
};

}  // namespace

bool PatchStcmText(uint8_t* image, uint32_t size, const HMRStringDict& dict, LogSink& log,
                   StcmPatchCounts* counts) {
  *counts = StcmPatchCounts();
  PatchSink sink(image, size, dict, log, *counts);
  if (!WalkStcmText(image, size, sink)) return false;
  sink.PatchBatch();
  return true;
}
