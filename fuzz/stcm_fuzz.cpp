// STCM scripts: the text scan and the code-table listing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dict/string_dict.h"
#include "extract/stcm_code_table.h"
#include "extract/stcm_text.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

// The listing prints two lines per entry for as many entries as the count says, and an entry of
// size 0 never moves on: a count of 4 billion is a legitimate table that lists for hours. The
// first entries of a large count are listed exactly as a smaller count lists them, so the copy
// the lister sees has its count cut to this.
constexpr uint32_t kMaxListedEntries = 50000;

void CapTableCount(Image& image) {
  const uint8_t* const begin = image.data();
  const uint8_t* const end = begin + image.size;
  const uint8_t* mark = std::search(begin, end, kStcmCodeMark, kStcmCodeMark + kStcmCodeMarkSize);
  if (mark == end || static_cast<size_t>(end - mark) < kStcmCodeEntriesOffset) return;
  uint8_t* count = image.data() + (mark - begin) + kStcmCodeCountOffset;
  const uint32_t value = uint32_t{count[0]} << 24 | uint32_t{count[1]} << 16 |
                         uint32_t{count[2]} << 8 | uint32_t{count[3]};
  if (value <= kMaxListedEntries) return;
  count[0] = 0;
  count[1] = static_cast<uint8_t>(kMaxListedEntries >> 16);
  count[2] = static_cast<uint8_t>(kMaxListedEntries >> 8);
  count[3] = static_cast<uint8_t>(kMaxListedEntries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool isScript = size >= 4 && std::memcmp(data, kStcmMagic, 4) == 0;

  {
    Image image = MakeImage(input);
    HMRStringDict dict;
    const bool scanned = ScanStcmText(image.data(), image.size, dict);
    Check(scanned == isScript, "scan result and magic disagree");
    // An accepted entry takes at least its 8-byte head and 4 bytes of text area, and the scan
    // goes on behind it.
    Check(dict.ItemCount() <= image.size / 12, "more entries than the script can hold");
    for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
      Check(dict.Item(i).engLength > 0, "empty text accepted");
    }
    Check(std::memcmp(image.data(), data, size) == 0 && image.PaddingIsZero(), "scan wrote");
  }

  {
    Image image = MakeImage(input);
    CapTableCount(image);
    ConsoleCapture console;
    const bool listed = ListStcmCodeTable(image.data(), image.size);
    const std::string_view out = console.Text();
    const auto lines = std::count(out.begin(), out.end(), '\n');
    if (!listed) {
      Check(out.empty(), "printed without a table");
    } else {
      // V and S of each listed entry, then the offset where the table ends.
      Check(lines % 2 == 1 && lines <= 2 * int64_t{kMaxListedEntries} + 1, "listing shape");
      Check(isScript, "listed without the magic");
    }
  }
  return 0;
}
