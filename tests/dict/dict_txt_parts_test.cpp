// The TXT load reads its records in parts on several threads: every dictionary, damaged or not,
// must load exactly as the one pass reads it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dict/dict_internal.h"
#include "dict/string_dict.h"
#include "support/dict_probe.h"
#include "support/test_support.h"

namespace {

using testing_support::B;
using testing_support::Bytes;

Bytes Record(const std::string& number, const Bytes& eng, const Bytes& chi, const Bytes& remark) {
  return "\r\ntarnu_res_No." + number + "\r\ntarnu_res_ENG_Start\r\n" + eng +
         "\r\ntarnu_res_ENG_End\r\ntarnu_res_CHI_Start\r\n" + chi +
         "\r\ntarnu_res_CHI_End\r\ntarnu_res_Remark00_Start\r\n" + remark +
         "\r\ntarnu_res_Remark00_End\r\n";
}

// Everything a load leaves to be seen: of the text as a string (up to a zero byte), or of a file
// that holds it (zero bytes and all; read and counted in parts too).
std::vector<std::string> LoadIn(const Bytes& text, uint32_t parts, const std::string& file) {
  dict_internal::SetTxtParseParts(parts);
  HMRStringDict d;
  const uint32_t result =
      file.empty() ? d.LoadFromTXTString(text.c_str()) : d.LoadFromTXTFileA(file.c_str());
  dict_internal::SetTxtParseParts(0);
  std::vector<std::string> seen = {std::to_string(result) + " of " + std::to_string(d.ItemCount()) +
                                   " in " + std::to_string(DictProbe::ItemCapacity(d)) +
                                   ", LF alone on line " + std::to_string(d.LfOnlyMarkerLine())};
  for (uint32_t i = 0; i < d.ItemCount(); ++i) {
    const DictItem& item = d.ItemTable()[i];
    std::string line = std::to_string(item.markerLines);
    for (const char* t : {item.eng, item.chi, item.remark}) {
      line += t == nullptr ? std::string("|null") : "|" + std::string(t);
    }
    line += "|" + std::to_string(item.engLength) + "," + std::to_string(item.chiLength) + "," +
            std::to_string(item.remarkLength);
    seen.push_back(line);
  }
  return seen;
}

void ExpectAsOnePass(const Bytes& text) {
  static const testing_support::TempDir dir;
  const std::string file = dir / "d.txt";
  testing_support::WriteFile(file, text);
  for (const std::string& from : {std::string(), file}) {
    const std::vector<std::string> one = LoadIn(text, 1, from);
    for (const uint32_t parts : {2u, 3u, 5u, 8u}) {
      ASSERT_EQ(LoadIn(text, parts, from), one)
          << parts << " parts" << (from.empty() ? "" : ", file");
    }
  }
}

// The damaged shapes of the reader's rules, each among good records, where the parts' cuts fall
// before, inside and after it.
TEST(DictTxtParts, DamagedDictionariesLoadAsInOnePass) {
  const std::vector<Bytes> damage = {
      Record("9", "a\r\ntarnu_res_ENG_End\r\nb", "A", "ra"),  // a text holding its end marker
      Record("9", "a", "x\r\ntarnu_res_No.y", "ra"),          // a record mark inside a text
      Record("9", "a", "\r\ntarnu_res_No.", "r"),             // ... making a spare slot
      B("\r\ntarnu_res_No.00000000\r\n"),                     // a record without its sections
      B("junk tarnu_res_ENG_Start\r\n"),                      // bytes between records
      B("\r\ntarnu_res_No.0\r\ntarnu_res_ENG_Start\r\nXtarnu_res_ENG_End\r\n"
        "tarnu_res_CHI_Start\r\nYZtarnu_res_CHI_End\r\n"
        "tarnu_res_Remark00_Start\r\nok\r\ntarnu_res_Remark00_End\r\n"),  // one byte before end
      B("\r\ntarnu_res_No.2\r\ntarnu_res_ENG_Start\r\nc\r\ntarnu_res_ENG_End\r\n"
        "tarnu_res_CHI_Start\r\nC\r\n"),      // an incomplete record
      Record("9", "a", B("A\0A"), "ra"),      // a zero byte in a text
      B("\0") + Record("9", "b", "B", "rb"),  // a zero byte between records
      B("\r\ntarnu_res_No.9\ntarnu_res_ENG_Start\r\nb\r\ntarnu_res_ENG_End\r\n"),  // LF alone
      Record("9", "x\ntarnu_res_ and tarnu_res_CHI_End\r\n", "B", "rb"),           // marker lines
  };
  Bytes good[40];
  for (int k = 0; k < 40; ++k) {
    good[k] = Record(std::to_string(k), "text " + std::to_string(k),
                     std::string(static_cast<size_t>(k % 7), 'c'), k % 3 ? "" : "note");
  }
  for (size_t d = 0; d < damage.size(); ++d) {
    for (const int at : {0, 1, 13, 20, 27, 39, 40}) {
      SCOPED_TRACE("damage " + std::to_string(d) + " before record " + std::to_string(at));
      Bytes text = "Harrowmere header\r\n\r\n\r\n";
      for (int k = 0; k < 40; ++k) text += (k == at ? damage[d] : Bytes()) + good[k];
      if (at == 40) text += damage[d];
      ExpectAsOnePass(text + "\r\ntarnu_res_All_End\r\n");
    }
  }
}

// Random cuts and holes in a good dictionary: records cut off, markers half gone.
TEST(DictTxtParts, CutDictionariesLoadAsInOnePass) {
  Bytes text;
  for (int k = 0; k < 60; ++k) {
    text += Record(std::to_string(k), "eng " + std::to_string(k * 7919),
                   std::string(static_cast<size_t>(k % 11), 'z'), k % 4 ? "" : "r");
  }
  std::mt19937 random(38);
  for (int round = 0; round < 200; ++round) {
    Bytes cut = text;
    if (round % 2 == 0) {
      cut.resize(1 + random() % (cut.size() - 1));
    } else {
      for (int hole = 0; hole < 3; ++hole) {
        const size_t at = random() % cut.size();
        cut.erase(at, std::min<size_t>(1 + random() % 40, cut.size() - at));
      }
    }
    SCOPED_TRACE(round);
    ExpectAsOnePass(cut);
  }
}

// A part's marks are counted on 16-byte steps up to the next part, where a mark may begin at any
// place of the step: each place once, whichever part holds it.
TEST(DictTxtParts, MarksAtEveryPlaceAroundACutCountOnce) {
  const Bytes record = Record("0", "e", "", "");
  for (size_t shift = 0; shift < 48; ++shift) {
    SCOPED_TRACE(shift);
    Bytes text(shift, 'h');
    while (text.size() < 4096) text += record;
    ExpectAsOnePass(text);
  }
}

// A part's marks are counted while the parts before it are still being read: a marker line
// ending in LF alone (after a text's own lone LF or not) is the first one and on its line
// wherever the cut falls, on it, just before or just behind it.
TEST(DictTxtParts, AMarkerLineEndingInLfAloneIsFoundAtEveryPlaceAroundACut) {
  const Bytes record = Record("0", "e", "", "");
  const Bytes lfOnly =
      B("\r\ntarnu_res_No.00000001\ntarnu_res_ENG_Start\r\nb\r\ntarnu_res_ENG_End\r\n");
  for (const Bytes& before : {Bytes(), Record("2", "one\nline", "", "")}) {
    for (size_t shift = 0; shift < 80; ++shift) {
      SCOPED_TRACE(std::to_string(shift) + (before.empty() ? "" : ", a lone LF before"));
      Bytes text(shift, 'h');
      while (text.size() < 2048 - before.size() - 40) text += record;
      text += before + lfOnly;
      while (text.size() < 4096) text += record;
      ExpectAsOnePass(text);
    }
  }
}

}  // namespace
