// Sorted insertion and the piecewise matcher, in sequences the input spells out.
//
// Input: lines, each an operation byte and its text:
//   0 ENG<tab>CHI<tab>Remark00 inserted (missing parts: no text)
//   1 a text inserted with no CHI or Remark00 text
//   2 a size byte, then a piece matched into an output of that size
//   3 a text looked up
//   4 an entry's own texts inserted again (a byte picks the entry)
//   5 a byte picks an entry, a byte a length: that many bytes of the match under way, or of the
//     entry's ENG text, are matched as the next piece (size byte follows)
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "dict/string_dict.h"
#include "fuzz_support.h"
#include "support/dict_probe.h"

using namespace fuzz_support;

namespace {

std::string Trimmed(std::string_view text) {
  std::string copy(text.substr(0, text.find('\0')));
  const size_t last = copy.find_last_not_of(' ');
  if (last == std::string::npos) return "";
  copy.erase(last + 1);
  return copy.substr(copy.find_first_not_of(' '));
}

void CheckInserted(const HMRStringDict& dict, const DictItem* item, const std::string& eng) {
  if (item == nullptr) return;  // the allocation failed: nothing else to see
  const std::string key = Trimmed(eng);
  Check(std::string_view(item->eng, item->engLength) == key, "inserted key");
  Check(dict.FindItem(key.c_str()) == item, "inserted entry not found");
}

void Match(HMRStringDict& dict, const std::string& piece, uint32_t outputSize) {
  ByteBlock output = AllocBytes(outputSize);  // exactly, so that an overrun is seen
  const int result =
      dict.MatchNext(piece.c_str(), reinterpret_cast<char*>(output.get()), outputSize);
  Check(result >= 0 && result <= 2, "match result");
  if (result != 0) {
    Check(std::memchr(output.get(), 0, outputSize) != nullptr, "unterminated match output");
  }
}

void CheckOrder(const HMRStringDict& dict) {
  for (uint32_t i = 1; i < dict.ItemCount(); ++i) {
    Check(CompareKeys(dict.Item(i - 1).eng, dict.Item(i).eng) == KeyOrder::kBefore,
          "entries out of order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  HMRStringDict dict;
  size_t at = 0;
  while (at < input.size()) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const uint8_t op = static_cast<uint8_t>(line[0]) % 6;
    line.remove_prefix(1);
    // Texts end at a zero byte, as they would in a C string.
    auto text = [](std::string_view t) { return std::string(t.substr(0, t.find('\0'))); };
    auto byteAt = [&line](size_t i) -> uint8_t {
      return i < line.size() ? static_cast<uint8_t>(line[i]) : 0;
    };

    switch (op) {
      case 0: {
        std::string parts[3];
        int count = 0;
        for (std::string_view rest = line; count < 3;) {
          const size_t tab = rest.find('\t');
          parts[count++] = text(rest.substr(0, tab));
          if (tab == std::string_view::npos) break;
          rest.remove_prefix(tab + 1);
        }
        const DictItem* item =
            dict.InsertSorted(parts[0].c_str(), count > 1 ? parts[1].c_str() : nullptr,
                              count > 2 ? parts[2].c_str() : nullptr);
        CheckInserted(dict, item, parts[0]);
        break;
      }
      case 1: {
        const std::string eng = text(line);
        CheckInserted(dict, dict.InsertSorted(eng.c_str(), nullptr, nullptr), eng);
        break;
      }
      case 2:
        Match(dict, text(line.substr(line.empty() ? 0 : 1)), byteAt(0) + 1u);
        break;
      case 3: {
        const std::string key = text(line);
        const DictItem* item = dict.FindItem(key.c_str());
        if (item != nullptr) Check(std::string_view(item->eng) == Trimmed(key), "wrong hit");
        // Searches side by side must each find what a search alone finds.
        const std::string spaced = " " + key + " ";
        const char* keys[] = {
            key.c_str(), spaced.c_str(), nullptr, "",
            dict.ItemCount() > 0 ? dict.Item(byteAt(0) % dict.ItemCount()).eng : "x"};
        DictItem* found[std::size(keys)];
        dict.FindItems(keys, std::size(keys), found);
        for (size_t k = 0; k < std::size(keys); ++k) {
          Check(found[k] == (keys[k] != nullptr ? dict.FindItem(keys[k]) : nullptr),
                "FindItems differs from FindItem");
        }
        break;
      }
      case 4:
        if (dict.ItemCount() > 0) {
          // The texts lie in the arena that the insertion may move.
          const DictItem& item = dict.Item(byteAt(0) % dict.ItemCount());
          const std::string eng(item.eng);
          CheckInserted(dict, dict.InsertSorted(item.eng, item.chi, item.remark), eng);
        }
        break;
      case 5: {
        std::string_view from = DictProbe::EngCursor(dict);
        if (from.empty() && dict.ItemCount() > 0)
          from = dict.Item(byteAt(0) % dict.ItemCount()).eng;
        Match(dict, std::string(from.substr(0, byteAt(1))), byteAt(2) + 1u);
        break;
      }
    }
  }
  CheckOrder(dict);
  return 0;
}
