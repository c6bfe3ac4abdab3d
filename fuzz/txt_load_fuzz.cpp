// TXT dictionary loading from text, lookups, and a save that must read back the same.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dict/string_dict.h"
#include "dict/txt_file.h"
#include "fileio/replacement_file.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

std::string_view View(const char* text, uint32_t length) {
  return std::string_view(text, length);
}

// A text that holds a marker's common part can split or join records when it is read back, so
// only dictionaries without one must survive a save and load unchanged.
bool HoldsMarker(const DictItem& item) {
  for (std::string_view text : {View(item.eng, item.engLength), View(item.chi, item.chiLength),
                                View(item.remark, item.remarkLength)}) {
    if (text.find("tarnu_res_") != std::string_view::npos) return true;
  }
  return false;
}

void CheckTexts(const HMRStringDict& dict) {
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
    const DictItem& item = dict.Item(i);
    Check(item.eng != nullptr && item.chi != nullptr && item.remark != nullptr, "unset text");
    // The loader terminates each text at its length, and the texts come from bytes before the
    // first zero: the length and the terminator agree.
    Check(std::strlen(item.eng) == item.engLength, "ENG length");
    Check(std::strlen(item.chi) == item.chiLength, "CHI length");
    Check(std::strlen(item.remark) == item.remarkLength, "Remark00 length");
    // The loader's mark of marker lines, where it left one (not behind a record cut off), is
    // what looking at the texts finds.
    Check(item.markerLines == kMarkerLinesUnknown ||
              (item.markerLines == kHoldsMarkerLine) == TextsHoldMarkerLine(item),
          "marker-line mark");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const ByteBlock text = MakeText(input);

  HMRStringDict dict;
  dict.LoadFromTXTString(reinterpret_cast<const char*>(text.get()));
  CheckTexts(dict);

  // Keys: fixed ones, the first bytes of the input, and every loaded ENG text (with blanks).
  for (const char* key : {"", " ", "a", "\xFF", "tarnu_res_"}) dict.FindItem(key);
  const ByteBlock head = MakeText(input.substr(0, 16));
  dict.FindItem(reinterpret_cast<const char*>(head.get()));
  bool markers = false;
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
    const DictItem& item = dict.Item(i);
    markers = markers || HoldsMarker(item);
    if (i < 64) {
      const std::string padded = " " + std::string(View(item.eng, item.engLength)) + "  ";
      dict.FindItem(padded.c_str());
      dict.FindIndex(item.eng);
    }
  }

  const std::string path = ScratchDir() + "/saved.txt";
  RemoveTree(path);
  dict.SaveToTXTFileA(path.c_str());
  HMRStringDict reread;
  reread.LoadFromTXTFileA(path.c_str());
  RemoveTree(path);
  CheckTexts(reread);
  if (!markers) {
    Check(reread.ItemCount() == dict.ItemCount(), "entry count after a save");
    for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
      const DictItem& a = dict.Item(i);
      const DictItem& b = reread.Item(i);
      Check(View(a.eng, a.engLength) == View(b.eng, b.engLength), "ENG after a save");
      Check(View(a.chi, a.chiLength) == View(b.chi, b.chiLength), "CHI after a save");
      Check(View(a.remark, a.remarkLength) == View(b.remark, b.remarkLength),
            "Remark00 after a save");
    }
  }

  // From a file the input's zero bytes stay: the reading ends at the first, which the loader
  // names, with the record marks behind it.
  if (size != 0 && WriteWholeFileRaw(path, input)) {
    HMRStringDict raw;
    raw.LoadFromTXTFileA(path.c_str());
    RemoveTree(path);
    CheckTexts(raw);
    const size_t zero = input.find('\0');
    Check(
        raw.ZeroByteOffset() == (zero == std::string_view::npos ? -1 : static_cast<int64_t>(zero)),
        "zero byte offset");
    uint32_t behind = 0;
    if (zero != std::string_view::npos) {
      const std::string_view mark = "\r\ntarnu_res_No.";
      for (size_t at = zero + 1; (at = input.find(mark, at)) != std::string_view::npos;) {
        ++behind;
        at += mark.size();
      }
    }
    Check(raw.RecordsBehindZeroByte() == behind, "records behind the zero byte");
  }
  return 0;
}
