// STCM scripts: the text scan and the code-table listing.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dict/string_dict.h"
#include "extract/stcm_code_table.h"
#include "extract/stcm_text.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

// Counts what the listing gives.
struct CountingSink final : CodeTableSink {
  void Listed(uint32_t) override { ++numbers; }
  uint64_t numbers = 0;
};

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
    CountingSink sink;
    const CodeTableListing listing = ListStcmCodeTable(image.data(), image.size, sink);
    if (!listing.Listed()) {
      Check(sink.numbers == 0, "listed without a table");
    } else {
      // V and S of each listed entry, then the offset where the listing ends; never more entries
      // than 8-byte heads fit in the data, whatever the count says.
      Check(sink.numbers == 2 * uint64_t{listing.listed} + 1, "listing shape");
      Check(listing.listed <= image.size / 8, "more entries listed than the data holds");
      Check(isScript, "listed without the magic");
    }
    Check(std::memcmp(image.data(), data, size) == 0 && image.PaddingIsZero(), "listing wrote");
  }
  return 0;
}
