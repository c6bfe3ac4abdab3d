// Helpers shared by the extraction tests: expected TXT files and the entries of a dictionary.
#pragma once

#include <string>
#include <vector>

#include "dict/string_dict.h"
#include "support/test_support.h"

namespace extract_test {

using testing_support::Bytes;
using testing_support::TxtEntry;

// An STCM script with one text entry for each text, each in the smallest area that holds it and
// its terminating zero.
inline Bytes Script(const std::vector<Bytes>& texts) {
  Bytes script = "STCM" + Bytes(12, '\x7F');
  for (const Bytes& text : texts) {
    const auto area = static_cast<uint32_t>((text.size() & ~size_t{3}) + 4);
    script += testing_support::B("\0\0\0\x01") + testing_support::Be32(area) + text +
              Bytes(area - text.size(), '\0');
  }
  return script;
}

// The whole TXT file one save of these entries writes under the tests' fixed clock.
inline Bytes Txt(const std::vector<TxtEntry>& entries) {
  return testing_support::TxtFile(entries, testing_support::kFixedHeaderTime);
}

// Entries with these ENG texts, all with the same remark.
inline std::vector<TxtEntry> WithRemark(const std::vector<Bytes>& engs, const Bytes& remark) {
  std::vector<TxtEntry> entries;
  for (const Bytes& eng : engs) entries.push_back({eng, "", remark});
  return entries;
}

// The entries of an in-memory dictionary, through their length fields.
inline std::vector<TxtEntry> EntriesOf(const HMRStringDict& dict) {
  std::vector<TxtEntry> entries;
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
    const DictItem& item = dict.Item(i);
    entries.push_back({Bytes(item.eng, item.engLength), Bytes(item.chi, item.chiLength),
                       Bytes(item.remark, item.remarkLength)});
  }
  return entries;
}

// One line per entry, "ENG | CHI | remark" with bytes outside printable ASCII as \xNN, so that
// entry lists compare as strings and read well when they differ.
inline std::string Describe(const std::vector<TxtEntry>& entries) {
  std::string text;
  auto put = [&text](const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char byte : bytes) {
      const auto c = static_cast<unsigned char>(byte);
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        text += static_cast<char>(c);
      } else {
        text += "\\x";
        text += kDigits[c >> 4];
        text += kDigits[c & 0xF];
      }
    }
  };
  for (const TxtEntry& e : entries) {
    put(e.eng);
    text += " | ";
    put(e.chi);
    text += " | ";
    put(e.remark);
    text += '\n';
  }
  return text;
}

// An image as the commands hold it: the bytes, then 4 zero bytes.
inline Bytes Image(const Bytes& content) {
  return content + Bytes(4, '\0');
}
inline const uint8_t* Data(const Bytes& image) {
  return reinterpret_cast<const uint8_t*>(image.data());
}

}  // namespace extract_test
