// Growth of the item table and the text arena over many steps, against a model of the figures
// (10000 more entries at a time; the arena's capacity rules per text kind), with every text and
// every spare slot checked after the blocks have been resized many times. Also the marker search
// of the TXT loader against a plain search.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dict/byte_search.h"
#include "dict/dict_test_util.h"
#include "dict/string_dict.h"
#include "support/dict_probe.h"

namespace {

// The arena figures as the dictionary must report them.
struct ArenaModel {
  uint64_t capacity = 0;
  uint64_t used = 0;

  // A text of length bytes appended by SetENG (doubling) or SetCHI/SetRemark (1 MiB steps).
  void Append(uint64_t length, bool eng) {
    if (used + length + 4 >= capacity) {
      const uint64_t grown = eng ? length + 2 * capacity + 4 : capacity + length + 1048580;
      used = capacity;
      capacity = grown;
    }
    used += length + 4;
  }
};

TEST(DictGrowthModel, FiguresAndTextsThroughManyGrowths) {
  std::mt19937 rng(99);
  HMRStringDict dict;
  ArenaModel model;
  std::vector<dict_test::Texts> expected;
  // 45000 entries: the item table grows five times, the arena many times by both rules, and
  // remarks outweigh the ENG texts so that the 1 MiB steps come often.
  for (uint32_t i = 0; i < 45000; ++i) {
    const std::string eng(rng() % 40, static_cast<char>('a' + i % 26));
    const std::string remark = "remark " + std::to_string(i) + std::string(rng() % 60, 'r');
    const uint32_t count = dict.AppendItem(HMRStringDict::kAtEnd);
    ASSERT_EQ(count, i + 1);
    // Room for three more entries is kept: the table grows when fewer than three slots are free.
    ASSERT_EQ(DictProbe::ItemCapacity(dict), ((i + 2) / kDictItemGrowth + 1) * kDictItemGrowth)
        << i;
    dict.SetENG(HMRStringDict::kAtEnd, eng.c_str());
    model.Append(eng.size(), true);
    dict.SetRemark(HMRStringDict::kAtEnd, remark.c_str());
    model.Append(remark.size(), false);
    ASSERT_EQ(DictProbe::ArenaCapacity(dict), model.capacity) << i;
    ASSERT_EQ(DictProbe::ArenaUsed(dict), model.used) << i;
    ASSERT_EQ(dict.GetTextSize(), model.used) << i;
    expected.push_back({eng, "", remark});
  }
  EXPECT_EQ(dict_test::Entries(dict), expected);
  // Spare slots are zero, as in a table allocated zero-filled.
  const auto* spare = reinterpret_cast<const uint8_t*>(dict.ItemTable() + dict.ItemCount());
  const size_t spareBytes =
      size_t{DictProbe::ItemCapacity(dict) - dict.ItemCount()} * sizeof(DictItem);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(spare), spareBytes),
            std::string(spareBytes, '\0'));
  for (uint32_t i = 0; i < dict.ItemCount(); i += 997) {
    const DictItem& item = dict.Item(i);
    // Each stored text is followed by its terminator and three zero bytes.
    EXPECT_EQ(std::string(item.remark + item.remarkLength, 4), std::string(4, '\0')) << i;
    EXPECT_EQ(item.chi, DictProbe::EmptyText()) << i;
  }
}

TEST(DictGrowthModel, LoadedImageGrowsWithItsTextsIntact) {
  // A loaded dictionary's arena is the file's image with the loader's CR LF behind it. The first
  // text set after the load grows the arena and lands at the old capacity, on those bytes: an
  // empty text there must read as its terminator and three zero bytes, as in a block
  // allocated zero-filled, not as the loader's line break.
  HMRStringDict dict;
  const std::string body = testing_support::TxtBody({{"alpha", "", "1"}, {"beta", "B", "2"}});
  ASSERT_EQ(dict.LoadFromTXTString(body.c_str()), 2u);
  const uint32_t size = DictProbe::ArenaCapacity(dict);
  ASSERT_EQ(size, body.size());
  dict.SetCHI(0, "");
  EXPECT_EQ(DictProbe::ArenaCapacity(dict), size + 1048580u);
  EXPECT_EQ(DictProbe::ArenaUsed(dict), size + 4u);
  EXPECT_EQ(std::string(dict.Item(0).chi, 4), std::string(4, '\0'));
  dict.SetCHI(1, "a longer translation");
  EXPECT_EQ(DictProbe::ArenaUsed(dict), size + 28u);
  const std::vector<dict_test::Texts> expected = {{"alpha", "", "1"},
                                                  {"beta", "a longer translation", "2"}};
  EXPECT_EQ(dict_test::Entries(dict), expected);
}

// The first place of needle in [from, limit), by the book.
const uint8_t* PlainFind(const uint8_t* from, const uint8_t* limit, const std::string& needle) {
  for (const uint8_t* p = from; limit - p >= static_cast<ptrdiff_t>(needle.size()); ++p) {
    if (std::memcmp(p, needle.data(), needle.size()) == 0) return p;
  }
  return nullptr;
}

TEST(DictMarkerSearch, FindsTheFirstPlaceLikeAPlainSearch) {
  const std::string needles[] = {"\r\ntarnu_res_No.",
                                 "tarnu_res_ENG_Start\r\n",
                                 "tarnu_res_ENG_End\r\n",
                                 "tarnu_res_Remark00_Start\r\n",
                                 "ab",
                                 "tt"};
  std::mt19937 rng(3);
  for (int round = 0; round < 400; ++round) {
    const std::string& needle = needles[round % 6];
    // Haystacks of few distinct bytes, so that partial matches abound, with the needle and
    // pieces of it planted anywhere, at the very end included.
    std::string hay(rng() % 200, 'x');
    for (char& c : hay) c = "tarn\r\nb_."[rng() % 9];
    const int plants = static_cast<int>(rng() % 3);
    for (int k = 0; k < plants && hay.size() >= needle.size(); ++k) {
      const std::string piece = rng() % 2 ? needle : needle.substr(0, needle.size() - 1);
      const size_t at = rng() % (hay.size() - needle.size() + 1);
      hay.replace(at, piece.size(), piece);
    }
    if (round % 7 == 0 && hay.size() >= needle.size()) {
      hay.replace(hay.size() - needle.size(), needle.size(), needle);
    }
    const auto* base = reinterpret_cast<const uint8_t*>(hay.data());
    for (size_t from = 0; from <= hay.size(); from += 1 + rng() % 17) {
      for (const size_t end : {hay.size(), hay.size() - std::min<size_t>(hay.size() - from, 3)}) {
        ASSERT_EQ(dict_internal::FindBytes(base + from, base + end, needle.data(), needle.size()),
                  PlainFind(base + from, base + end, needle))
            << "round " << round << " from " << from << " end " << end;
      }
    }
  }
}

// Record marks wholly before the first zero byte, by the book.
uint32_t PlainMarkCount(const std::string& text) {
  const std::string visible = text.substr(0, text.find('\0'));
  const std::string mark = "\r\ntarnu_res_No.";
  uint32_t count = 0;
  for (size_t at = visible.find(mark); at != std::string::npos;
       at = visible.find(mark, at + mark.size())) {
    ++count;
  }
  return count;
}

TEST(DictMarkerSearch, CountingPassStopsAtTheFirstZeroByte) {
  // A load that stops at an incomplete record keeps the count of the counting pass as its entry
  // count, which shows that pass: marks anywhere, pieces of marks, stray zero bytes.
  const std::string pieces[] = {testing_support::TxtBody({{"eng", "chi", "rem"}}),
                                "\r\ntarnu_res_No.",
                                "\r\ntarnu_res_No",
                                "tarnu_res_No.",
                                "\r\n",
                                "x",
                                std::string(1, '\0'),
                                std::string(40, 'y')};
  std::mt19937 rng(11);
  testing_support::TempDir dir;
  const std::string path = dir / "d.txt";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 60);
    for (int k = 0; k < count; ++k) {
      const size_t which = rng() % 8;
      // Zero bytes seldom, so that most files have marks on both sides of the first one.
      if (which == 6 && rng() % 4 != 0) continue;
      text += pieces[which];
    }
    // Ends on a mark without sections: the load stops there with the counted number.
    text +=
        round % 3 == 0 ? "\r\ntarnu_res_No." : "\r\ntarnu_res_No.0\r\ntarnu_res_ENG_Start\r\nab";
    testing_support::WriteFile(path, text);
    HMRStringDict dict;
    const uint32_t loaded = dict.LoadFromTXTFileA(path.c_str());
    const uint32_t expected = PlainMarkCount(text);
    if (loaded == 0) {
      EXPECT_EQ(dict.ItemCount(), expected) << "round " << round;
    } else {
      EXPECT_LE(dict.ItemCount(), expected) << "round " << round;
    }
  }
}

}  // namespace
