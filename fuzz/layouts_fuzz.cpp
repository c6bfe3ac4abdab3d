// Every layout of the list through its descriptor, as the whole-game commands call it: the walk
// with its rooms and warnings, then the patch.
//
// Input: the kind's name and a line break (an unknown name: the layout of its first byte), flags
// (1 byte), length change of the made-up translations (1 byte, signed), a word for each of the
// layout's keys, then the file, and after the separator line "=====" a dictionary.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "formats/layout.h"
#include "fuzz_support.h"
#include "inject/inject_log.h"
#include "inject/inject_result.h"

using namespace fuzz_support;

namespace {

// Bits of the input's flags byte. A flags byte of 6 sets the other two: made-up translations, and
// key values kept near the file's size.
constexpr uint8_t kPairs = 1;
constexpr uint8_t kTranslateAll = 2;
constexpr uint8_t kNearValues = 4;  // numbers taken modulo the file's size plus a little

// Checks each place as the sink's contract gives it, and keeps the texts.
class CheckedPlaces final : public LayoutPlaceSink {
 public:
  // Holds the image and the dictionary without owning them, so both must outlive this object.
  CheckedPlaces(const uint8_t* image, uint32_t size, HMRStringDict& texts)
      : image_(image), size_(size), texts_(texts) {}
  void Place(uint64_t offset, const char* text, uint32_t length, uint64_t room) override {
    // Equal offsets in a row pass; only a step back fails.
    Check(count_ == 0 || offset >= last_, "places out of file order");
    last_ = offset;
    ++count_;
    // Widened before the addition, so a size near the 32-bit limit cannot wrap.
    const uint64_t imageEnd = uint64_t{size_} + kImagePadding;
    if (offset < imageEnd) {
      // Compares addresses, not contents: a copy of the right text would fail.
      Check(reinterpret_cast<const uint8_t*>(text) == image_ + offset, "text not at its offset");
    } else {
      Check(text[0] == '\0', "a text past the image");
    }
    // strlen stops at the first zero byte, so the length counts neither the terminator nor
    // anything behind it.
    Check(std::strlen(text) == length, "length is not the text's");
    if (offset < size_) {
      // With a size of 100, a place at 90 may claim a room of 10 but not 11.
      Check(offset + room <= size_, "a room past the end of the file");
    } else {
      Check(room == 0, "a room at or past the end of the file");
    }
    texts_.AppendItem(HMRStringDict::kAtEnd);
    texts_.SetENG(HMRStringDict::kAtEnd, text);
  }
  uint32_t Count() const { return count_; }

 private:
  const uint8_t* image_;
  uint32_t size_;
  HMRStringDict& texts_;
  uint64_t last_ = 0;
  uint32_t count_ = 0;
};

uint32_t Warnings(const CollectingReporter& report) {
  uint32_t warnings = 0;
  for (const Problem& problem : report.problems) {
    if (problem.severity == Problem::Severity::kWarning) ++warnings;
  }
  return warnings;
}

// Each call builds a new image from the same bytes, so the walk and the patch start from equal
// input.
FileImage ImageOf(std::string_view content) {
  Image exact = MakeImage(content);
  FileImage image;
  image.bytes = std::move(exact.bytes);
  image.size = exact.size;
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Looks at 16 bytes at most, so a name longer than 15 characters is never found and the first
  // byte chooses instead.
  const size_t lineEnd = input.substr(0, 16).find('\n');
  const Layout* layout =
      lineEnd != std::string_view::npos ? FindLayout(input.substr(0, lineEnd)) : nullptr;
  size_t from = lineEnd != std::string_view::npos ? lineEnd + 1 : 0;
  // Also taken when a line break was found but the name is unknown. The parameters then start at
  // the second byte, not behind the line.
  if (layout == nullptr) {
    layout = size == 0 ? Layouts()[0] : Layouts()[data[0] % Layouts().size()];
    from = size == 0 ? 0 : 1;
  }
  Params params(data + from, size - from);
  const uint8_t flags = params.Byte();
  const int lengthFrom = static_cast<int8_t>(params.Byte());
  std::vector<uint32_t> words;
  // One word is read for a bool key too, so where the file starts depends on the number of keys,
  // not on their values.
  for (size_t k = 0; k < layout->keys.size(); ++k) words.push_back(params.Word());
  const auto [file, dictSection] = SplitAtSeparator(params.Rest());
  LayoutValues values;
  for (size_t k = 0; k < layout->keys.size(); ++k) {
    const LayoutKey& key = layout->keys[k];
    uint64_t value = words[k];
    if (key.type == LayoutKey::Type::kBool) {
      value &= 1;
    } else {
      // A file of 100 bytes gives values from 0 to 115, some just past its end; adding 16 also
      // keeps the divisor above zero for an empty file. The limits come afterwards because the
      // remainder can fall below the minimum.
      if ((flags & kNearValues) != 0) value %= file.size() + 16;
      if (value < key.minimum) value = key.minimum;  // the project reader refuses smaller ones
      if (value > key.maximum) value = key.maximum;
    }
    values[k] = value;
  }

  HMRStringDict texts;
  CollectingReporter walkReport;
  bool walked = false;
  {
    const FileImage image = ImageOf(file);
    CheckedPlaces places(image.data(), image.size, texts);
    walked = layout->walk(image.data(), image.size, values, places, walkReport, "file.bin");
    // Success alone satisfies this; a refusal needs both zero places and at least one reported
    // failure.
    Check(walked || (places.Count() == 0 && walkReport.Failures() != 0),
          "a refused walk handed places over or said nothing");
    Check(Warnings(walkReport) <= 1, "more than one warning for a file");
  }

  HMRStringDict dict;
  LoadDictionary(dictSection, (flags & kPairs) != 0, dict);
  if ((flags & kTranslateAll) != 0) AddTranslations(texts, lengthFrom, dict);
  // Comes after the last addition to the dictionary and before the patch looks anything up.
  dict.PrepareLookups();

  FileImage image = ImageOf(file);
  MemoryLogSink log;
  InjectCounts counts;
  CollectingReporter patchReport;
  const bool patched = layout->patch(image, values, dict, log, &counts, patchReport, "file.bin");
  Check(patched == walked, "the patch and the walk disagree on the file");
  Check(Warnings(patchReport) == Warnings(walkReport), "the patch warns otherwise than the walk");
  static constexpr uint8_t kZeros[kImagePadding] = {};
  // Uses the size as it stands after the patch, so the padding is checked behind the new end if
  // the size changed.
  Check(std::memcmp(image.data() + image.size, kZeros, kImagePadding) == 0,
        "the patch wrote behind the file");
  Check(log.lines == counts.tooLong, "refusals logged and counted differ");
  // An inequality, since a lookup may end in none of these five outcomes.
  Check(counts.translated + counts.blanked + counts.notFound + counts.tooLong + counts.damaged <=
            counts.lookedUp,
        "more outcomes than lookups");
  if (dict.ItemCount() == 0 && image.size == file.size()) {
    Check(std::memcmp(image.data(), file.data(), file.size()) == 0, "changed without a dictionary");
  }
  return 0;
}
