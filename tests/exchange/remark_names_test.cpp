// The places of the translators' files: a remark is the game's bytes and reads in the game
// encoding, also where those bytes would pass for UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/exchange_test_helpers.h"
#include "exchange/text_bridge.h"
#include "exchange/xliff.h"

namespace {

using exchange::GameUnit;
using exchange_testing::Gbk;

// 系统 in GBK: CF B5 CD B3, bytes that as UTF-8 would read ϵͳ.
const std::string kSystemGbk = "\xCF\xB5\xCD\xB3";
const std::string kSystemUtf8 = "\xE7\xB3\xBB\xE7\xBB\x9F";

TEST(RemarkNames, NamesReadInTheGameEncodingWhateverElseTheyMightBe) {
  const auto gbk = Gbk();
  struct Case {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {kSystemGbk + ".bin", kSystemUtf8 + ".bin"},  // GBK that happens to be valid UTF-8
      {"\xBC\xBC\xC4\xDC.bin", "\xE6\x8A\x80\xE8\x83\xBD.bin"},  // GBK that is not UTF-8
      // UTF-8 that is no GBK (its last lead byte has no trail): a path typed on Linux.
      {"\xE6\x8A\x80\xE8\x83\xBD.bin", "\xE6\x8A\x80\xE8\x83\xBD.bin"},
      // Neither: the bridge's escape.
      {"a\xFF.bin", "a\\x{FF}.bin"},
      // A backslash before "x{" stays the bridge's escape, not a byte of no character.
      {"a\\x{41}\xFF", "a\\x{5C}x{41}\\x{FF}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_bridge::NameToUtf8(*gbk, c.bytes), c.shown) << c.bytes;
  }
}

TEST(RemarkNames, EveryExchangeFileShowsAGbkNameAsItsCharacters) {
  const auto gbk = Gbk();
  std::vector<GameUnit> units(1);
  units[0].source = "Light";
  units[0].remarks = {"data.pak/" + kSystemGbk + "/a.stcm:0xC"};
  const exchange::ExportInfo info{"d.txt", "2026-12-13 21:00+0000"};
  const std::string shown = "data.pak/" + kSystemUtf8 + "/a.stcm:0xC";
  for (const std::string& file :
       {exchange::WritePo(units, *gbk, info), exchange::WriteCsv(units, *gbk),
        exchange::WriteXliff(units, *gbk, info)}) {
    EXPECT_NE(file.find(shown), std::string::npos) << file;
    EXPECT_EQ(file.find(kSystemGbk), std::string::npos) << file;  // ϵͳ
  }
}

}  // namespace
