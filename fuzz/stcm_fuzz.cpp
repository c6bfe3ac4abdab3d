// STCM scripts: the text scan, the translations written back into its entries, and the
// code-table listing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dict/string_dict.h"
#include "dict/txt_file.h"
#include "fileio/replacement_file.h"
#include "formats/stcm/stcm_code_table.h"
#include "formats/stcm/stcm_inject.h"
#include "formats/stcm/stcm_text.h"
#include "fuzz_support.h"

using namespace fuzz_support;
namespace fs = std::filesystem;

namespace {

// Counts what the listing gives.
struct CountingSink final : CodeTableSink {
  void Listed(uint32_t) override { ++numbers; }
  uint64_t numbers = 0;
};

class CollectSink final : public StcmEntrySink {
 public:
  void Entry(const StcmTextEntry& entry) override { entries.push_back(entry); }
  std::vector<StcmTextEntry> entries;
};

// A made-up translation for a text, chosen by the text alone so that equal texts agree: none,
// empty, shorter than its area, filling it, or one byte too long for it.
bool MakeTranslation(std::string_view text, std::string* chi) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  const uint32_t area = (static_cast<uint32_t>(text.size()) & ~3u) + 4;
  switch (hash % 5) {
    case 0:
      return false;
    case 1:
      chi->clear();
      break;
    case 2:
      chi->assign(1 + (hash >> 8) % (area - 1), 'a');
      break;
    case 3:
      chi->assign(area - 1, 'b');
      break;
    default:
      chi->assign(area, 'c');
      break;
  }
  return true;
}

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// What command 12 itself runs (the dictionary loaded from a TXT file, the script read through
// its windows, the output written through a replacement file, the log appended) writes the
// same script and log as the patch in memory. A dictionary with a marker inside a text is left
// out: a save and a load split such a record differently.
void CheckCommandPath(std::string_view input, const HMRStringDict& dict, const Image& patched,
                      const std::string& expectedLog) {
  if (dict.ItemCount() == 0) return;  // refused as holding no record
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
    const DictItem& item = dict.Item(i);
    if (std::string_view(item.eng, item.engLength).find("tarnu_res_") != std::string_view::npos)
      return;
  }
  const std::string folder = ScratchDir() + "/cmd12";
  RemoveTree(folder);
  fs::create_directories(folder);
  const std::string script = folder + "/in.stcm";
  const std::string txt = folder + "/dict.txt";
  const std::string out = folder + "/out.stcm";
  const std::string log = std::string(kInjectLogPath);
  Check(WriteWholeFileRaw(script, input), "cannot write the script");
  Check(dict.SaveToTXTFileA(txt.c_str()) >= 0, "cannot save the dictionary");

  const fs::path startFolder = fs::current_path();
  fs::current_path(folder);  // the log goes to the current folder
  CollectingReporter report;
  const StcmInjectResult result = InjectStcmText(script.c_str(), txt.c_str(), out.c_str(), report);
  std::string written;
  std::string logged;
  const bool readOut = ReadWhole(out, &written);
  ReadWhole(folder + "/" + log, &logged);
  fs::current_path(startFolder);
  RemoveTree(folder);

  Check(result.written && readOut, "command 12 wrote no script");
  Check(written.size() == patched.size &&
            std::memcmp(written.data(), patched.data(), patched.size) == 0,
        "command 12 and the patch in memory wrote different scripts");
  Check(logged == expectedLog, "command 12 and the patch in memory logged different texts");
}

// Command 12 writes exactly into the entries command 1 lists: the expected script is made from
// the scan's entries and one FindItem per text, and must be what the batched core wrote.
void CheckPatch(std::string_view input, bool isScript, const HMRStringDict& listed) {
  Image original = MakeImage(input);
  CollectSink walk;
  WalkStcmText(original.data(), original.size, walk);
  Check(walk.entries.size() == listed.ItemCount(), "walk and scan disagree on the count");
  // Two walks side by side, the second from a place the input picks, find the same entries.
  if (isScript) {
    uint32_t split = 0;
    for (const char c : input.substr(0, 8)) split = split * 31 + static_cast<unsigned char>(c);
    split %= original.size + 1;
    StcmEntryList parts;
    CollectStcmEntriesInTwo(original.data(), original.size, split, &parts);
    Check(parts.size() == walk.entries.size() &&
              std::equal(parts.begin(), parts.end(), walk.entries.begin(),
                         [](const StcmTextEntry& a, const StcmTextEntry& b) {
                           return a.text == b.text && a.textLength == b.textLength &&
                                  a.area == b.area;
                         }),
          "walks side by side and the whole walk disagree");
  }

  HMRStringDict dict;
  std::string chi;
  for (uint32_t i = 0; i < listed.ItemCount(); ++i) {
    const DictItem& item = listed.Item(i);
    Check(walk.entries[i].textLength == item.engLength &&
              std::memcmp(original.data() + walk.entries[i].text, item.eng, item.engLength) == 0,
          "walk and scan disagree on a text");
    if (MakeTranslation(std::string_view(item.eng, item.engLength), &chi)) {
      dict.InsertSorted(item.eng, chi.c_str(), "");
    }
  }

  Image expected = MakeImage(input);
  MemoryLogSink expectedLog;
  StcmPatchCounts want;
  for (const StcmTextEntry& entry : walk.entries) {
    ++want.entries;
    const char* text = reinterpret_cast<const char*>(original.data() + entry.text);
    const DictItem* item = dict.FindItem(text);
    if (item == nullptr) {
      ++want.notFound;
      continue;
    }
    if (EntryHoldsMarkerLine(*item)) {  // a damaged record is never used
      ++want.damaged;
      continue;
    }
    if (item->chiLength == 0) {
      ++want.untranslated;
      continue;
    }
    const uint64_t inFile = std::min<uint64_t>(entry.area, uint64_t{expected.size} - entry.text);
    if (item->chiLength >= entry.area || item->chiLength > inFile) {
      TooLongText refused;
      refused.text = text;
      refused.length = entry.textLength;
      expectedLog.Refused(refused);
      ++want.tooLong;
      continue;
    }
    std::memset(expected.data() + entry.text, 0, inFile);
    std::memcpy(expected.data() + entry.text, item->chi, item->chiLength);
    ++want.translated;
  }

  Image image = MakeImage(input);
  MemoryLogSink log;
  StcmPatchCounts got;
  const bool patched = PatchStcmText(image.data(), image.size, dict, log, &got);
  Check(patched == isScript, "patch result and magic disagree");
  Check(std::memcmp(image.data(), expected.data(), image.size) == 0 && image.PaddingIsZero(),
        "patched bytes differ from the entries listed");
  Check(log.bytes == expectedLog.bytes, "logged texts differ");
  Check(got.entries == want.entries && got.translated == want.translated &&
            got.notFound == want.notFound && got.untranslated == want.untranslated &&
            got.tooLong == want.tooLong && got.damaged == want.damaged,
        "counts differ");
  if (isScript) CheckCommandPath(input, dict, image, expectedLog.bytes);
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
    CheckPatch(input, isScript, dict);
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
