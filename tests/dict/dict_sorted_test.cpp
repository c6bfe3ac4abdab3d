// Sorted insertion and the piecewise matcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dict/dict_test_util.h"
#include "dict/string_dict.h"
#include "support/dict_probe.h"

namespace {

using dict_test::Entries;
using dict_test::Texts;

TEST(DictInsertSorted, FirstInsertionSizes) {
  HMRStringDict d;
  const DictItem* item = d.InsertSorted("key", "chinese", "remark");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item, d.ItemTable());
  EXPECT_EQ(d.ItemCount(), 1u);
  EXPECT_EQ(DictProbe::ItemCapacity(d), 10000u);
  // The first arena holds the 16 bytes of text, four more behind each of the three texts, and 1
  // MiB to spare: 1048588 is 1048576 + 12. The used figure leaves out the spare part and comes to
  // 28.
  EXPECT_EQ(DictProbe::ArenaCapacity(d), 3u + 7u + 6u + 1048588u);
  EXPECT_EQ(DictProbe::ArenaUsed(d), 3u + 7u + 6u + 12u);
  EXPECT_EQ(d.GetTextSize(), DictProbe::ArenaUsed(d));
  // Each text is followed by its terminator and three spare bytes.
  EXPECT_EQ(item->chi - item->eng, 3 + 4);
  EXPECT_EQ(item->remark - item->chi, 7 + 4);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"key", "chinese", "remark"}}));
  EXPECT_EQ(d.InsertSorted(nullptr, "a", "b"), nullptr);
}

TEST(DictInsertSorted, PresentTextChangesNothing) {
  HMRStringDict d;
  d.InsertSorted("b", "B", "rb");
  const DictItem* a = d.InsertSorted("a", "A", "ra");
  const uint32_t size = d.GetTextSize();
  const uint32_t used = DictProbe::ArenaUsed(d);
  // The key is trimmed before the search, so "  a " meets the stored "a". The entry comes back
  // unchanged, and its pointer still compares equal because nothing was inserted since.
  EXPECT_EQ(d.InsertSorted("  a ", "other", "other"), a);
  EXPECT_EQ(d.ItemCount(), 2u);
  EXPECT_EQ(d.GetTextSize(), size);
  EXPECT_EQ(DictProbe::ArenaUsed(d), used);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"a", "A", "ra"}, {"b", "B", "rb"}}));
}

TEST(DictInsertSorted, NullTextsCopyTheUntrimmedEng) {
  HMRStringDict d;
  const DictItem* item = d.InsertSorted(" padded  ", nullptr, nullptr);
  ASSERT_NE(item, nullptr);
  // ENG is stored trimmed, but a null CHI or remark takes the text as it was handed in, blanks
  // included.
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"padded", " padded  ", " padded  "}}));
  EXPECT_EQ(d.FindItem("padded"), item);
}

TEST(DictInsertSorted, LeadingBlanksKeepLaterTextsIntact) {
  HMRStringDict d;
  const DictItem* first = d.InsertSorted("     five", "5", "r5");
  ASSERT_NE(first, nullptr);
  // The stored ENG starts 5 bytes into its copy; the next texts follow its terminator.
  EXPECT_EQ(DictProbe::ArenaUsed(d), 9u + 4u + 1u + 4u + 2u + 4u);
  d.InsertSorted("four", "4", "r4");
  d.InsertSorted("six", nullptr, "r6");
  EXPECT_EQ(Entries(d),
            (std::vector<Texts>{{"five", "5", "r5"}, {"four", "4", "r4"}, {"six", "six", "r6"}}));
}

TEST(DictInsertSorted, BuildsASearchableDictionary) {
  std::vector<std::string> keys;
  // 10007 is prime, so multiplying by 7919 and taking the remainder gives 3000 different numbers
  // in scattered order. The count check below needs keys without repeats.
  for (int i = 0; i < 3000; ++i) keys.push_back("key " + std::to_string(i * 7919 % 10007));
  keys.push_back("\xB0\xA1");
  keys.push_back("");
  keys.push_back("Z");
  std::mt19937 random(7);
  std::shuffle(keys.begin(), keys.end(), random);

  HMRStringDict d;
  for (const std::string& key : keys) {
    // The CHI argument is a temporary that is gone after this statement, so the dictionary must
    // keep its own copy for the checks at the end.
    ASSERT_NE(d.InsertSorted(key.c_str(), ("chi " + key).c_str(), nullptr), nullptr);
  }
  // Every key again: all present, nothing added.
  for (const std::string& key : keys) d.InsertSorted(key.c_str(), "x", "x");
  ASSERT_EQ(d.ItemCount(), keys.size());
  for (uint32_t i = 1; i < d.ItemCount(); ++i) {
    ASSERT_EQ(CompareKeys(d.Item(i - 1).eng, d.Item(i).eng), KeyOrder::kBefore) << i;
  }
  for (const std::string& key : keys) {
    const DictItem* item = d.FindItem(key.c_str());
    ASSERT_NE(item, nullptr) << key;
    EXPECT_EQ(std::string(item->chi, item->chiLength), "chi " + key);
    EXPECT_EQ(std::string(item->remark, item->remarkLength), key);
  }
}

TEST(DictInsertSorted, GrowsArenaAndTableOnTheWay) {
  HMRStringDict d;
  // Each entry stores its text three times, about 1.8 MB, which is more than the 1 MiB a first
  // insertion leaves spare, so the arena has to grow along the way.
  const std::string big(600000, 'b');
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(d.InsertSorted((std::to_string(i) + big).c_str(), nullptr, nullptr), nullptr);
  }
  EXPECT_GT(DictProbe::ArenaCapacity(d), 5u * 3u * 600000u);
  for (int i = 0; i < 5; ++i) {
    const DictItem* item = d.FindItem((std::to_string(i) + big).c_str());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->chiLength, 600001u);
  }
  // A text of the dictionary itself may be handed in, also when the arena moves.
  const DictItem* item = d.InsertSorted(d.Item(4).chi, d.Item(0).chi, nullptr);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(d.ItemCount(), 5u) << "present already";
  HMRStringDict small;
  small.InsertSorted("a", "x", "y");
  const DictItem* copy = small.InsertSorted("b", small.Item(0).chi, small.Item(0).remark);
  EXPECT_STREQ(copy->chi, "x");
  EXPECT_STREQ(copy->remark, "y");
}

// ---- MatchNext -----------------------------------------------------------------------------

// "Press the button" translated as eight double-byte characters (16 bytes).
const char kButtonChi16[] = "\xB0\xB4\xCF\xC2\xD5\xE2\xB8\xF6\xB0\xB4\xC5\xA5\xB0\xC9\xA3\xA1";

class DictMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::strlen(kButtonChi16), 16u);
    d.InsertSorted("Press the button", kButtonChi16, "");
    d.InsertSorted("Open", "\xB4\xF2\xBF\xAA", "");
    d.InsertSorted("Quit", "\xCD\xCB\xB3\xF6", "");
  }
  // Fills out with 'x' first, so a test can tell an untouched buffer from a written one. size is
  // just the limit told to MatchNext and must not exceed the 64 bytes of out.
  int Match(const char* piece, uint32_t size = 64) {
    std::memset(out, 'x', sizeof out);
    return d.MatchNext(piece, out, size);
  }
  // No match is under way when both cursors point at the shared empty text. Pointers are compared,
  // not characters, so a cursor at the end of a stored text does not pass as idle.
  bool Idle() const {
    return DictProbe::EngCursor(d) == DictProbe::EmptyText() &&
           DictProbe::ChiCursor(d) == DictProbe::EmptyText();
  }
  HMRStringDict d;
  char out[64];
};

// A piece is answered with as many CHI bytes as it has itself, rounded up to a whole character:
// "Press" has 5 and gets 6, "the" has 3 and gets 4. The last piece takes all that is left. The
// result is 1 while ENG text remains and 2 when the piece ends it.
TEST_F(DictMatch, WorkedSequence) {
  EXPECT_EQ(Match("Press"), 1);
  EXPECT_EQ(std::string(out), std::string(kButtonChi16, 6));
  EXPECT_STREQ(DictProbe::EngCursor(d), "the button");
  EXPECT_EQ(Match("the"), 1);
  EXPECT_EQ(std::string(out), std::string(kButtonChi16 + 6, 4));
  EXPECT_EQ(Match("button"), 2);
  EXPECT_EQ(std::string(out), std::string(kButtonChi16 + 10, 6));
  EXPECT_TRUE(Idle());
}

TEST_F(DictMatch, WholeTextGivesNothing) {
  EXPECT_EQ(Match("Quit"), 0);
  EXPECT_EQ(out[0], 'x') << "no output";
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Match("Nothing here"), 0);
  EXPECT_EQ(Match("Zzz"), 0) << "past the last entry";
}

TEST_F(DictMatch, PieceTooLargeForOutputAbandons) {
  EXPECT_EQ(Match("Press", 4), 0);  // answers 6 bytes
  EXPECT_EQ(out[0], 'x');
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Match("Press", 7), 1) << "6 bytes and a terminator fit";
  EXPECT_EQ(Match("the"), 1);
  EXPECT_EQ(Match("button", 6), 0) << "the last 6 bytes need 7";
  EXPECT_TRUE(Idle());
}

TEST_F(DictMatch, BrokenMatchThenFreshStart) {
  EXPECT_EQ(Match("Press"), 1);
  EXPECT_EQ(Match("start"), 0) << "does not continue 'the button'";
  // The failed piece resets both cursors, so the next call searches the entries again instead of
  // comparing with "the button".
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Match("Press"), 1) << "starts afresh";
  EXPECT_STREQ(DictProbe::EngCursor(d), "the button");
}

TEST_F(DictMatch, FirstChecksKeepTheMatch) {
  ASSERT_EQ(Match("Press"), 1);
  const char* eng = DictProbe::EngCursor(d);
  // These go to MatchNext directly, since Match always passes out. Such arguments must be turned
  // away before the cursors are touched, so that the match can go on below.
  EXPECT_EQ(d.MatchNext(nullptr, out, 64), 0);
  EXPECT_EQ(d.MatchNext("the", nullptr, 64), 0);
  EXPECT_EQ(d.MatchNext("the", out, 0), 0);
  EXPECT_EQ(DictProbe::EngCursor(d), eng);
  EXPECT_EQ(Match("  the  "), 1) << "pieces are trimmed";
  EXPECT_EQ(Match("button"), 2);
}

TEST(DictMatchBytes, DoubleByteCharactersAreNeverSplit) {
  struct Case {
    const char* chi;
    size_t handedOut;  // for a first piece of one byte
  };
  // A lead byte from 81 to FE (hex) and a second byte from 40 to 7E or 80 to FE make one
  // character, so a one-byte piece gets both. The rows stand at the edges of these ranges: 3F, 7F
  // and FF fail as second bytes, 80 and FF as lead bytes. With an empty CHI the piece still
  // matches and gets an empty text.
  const Case cases[] = {
      {"\x81\x40rest", 2},  {"\xFE\xFE rest", 2},
      {"\x81\x7E rest", 2}, {"\x81\x80 rest", 2},
      {"\x81\x7F rest", 1}, {"\x81\x3F rest", 1},
      {"\xFF\x40 rest", 1}, {"\x80\x40 rest", 1},
      {"\x81\xFF rest", 1}, {"", 0},
  };
  for (const Case& c : cases) {
    HMRStringDict d;
    d.InsertSorted("a b", c.chi, "");
    char out[16];
    ASSERT_EQ(d.MatchNext("a", out, sizeof out), 1) << testing_support::Hex(c.chi);
    EXPECT_EQ(std::strlen(out), c.handedOut) << testing_support::Hex(c.chi);
    EXPECT_EQ(d.MatchNext("b", out, sizeof out), 2);
    EXPECT_EQ(std::string(out), std::string(c.chi + c.handedOut)) << "the rest at the end";
  }
}

TEST(DictMatchBytes, FirstEntryThatBeginsWithThePieceIsMatched) {
  HMRStringDict d;
  d.InsertSorted("Press the button", "1", "");
  d.InsertSorted("Press a key", "2", "");
  d.InsertSorted("Press", "3", "");
  char out[16];
  // "Press a key" also begins with this piece, but "Press" sorts before it and is the entry taken;
  // the piece is all of its text, which gives 0.
  EXPECT_EQ(d.MatchNext("Press", out, sizeof out), 0) << "a whole text";
  EXPECT_EQ(d.MatchNext("Pre", out, sizeof out), 1);
  EXPECT_STREQ(DictProbe::EngCursor(d), "ss")
      << "'Press' sorts first among the texts beginning 'Pre'";
}

TEST(DictMatchBytes, BlanksBetweenPartsAreSkipped) {
  // Loaded from TXT, so the ENG text keeps its trailing blank.
  HMRStringDict d;
  ASSERT_EQ(d.LoadFromTXTString("\r\ntarnu_res_No.0\r\ntarnu_res_ENG_Start\r\none   two three \r\n"
                                "tarnu_res_ENG_End\r\ntarnu_res_CHI_Start\r\n1 2 3\r\n"
                                "tarnu_res_CHI_End\r\ntarnu_res_Remark00_Start\r\n\r\n"
                                "tarnu_res_Remark00_End\r\n"),
            1u);
  char out[16];
  EXPECT_EQ(d.MatchNext("one", out, sizeof out), 1);
  EXPECT_STREQ(out, "1 2");
  EXPECT_STREQ(DictProbe::EngCursor(d), "two three") << "leading blanks skipped, trailing ones cut";
  EXPECT_STREQ(d.Item(0).eng, "one   two three");
  // The cut writes into the stored text itself and leaves 15 characters, so engLength no longer
  // agrees with strlen here.
  EXPECT_EQ(d.Item(0).engLength, 16u) << "the length field stays";
  EXPECT_EQ(d.MatchNext("two", out, sizeof out), 1);
  // Three bytes are due for "two" but only two are left. The final piece then gets an empty text
  // and still answers 2.
  EXPECT_STREQ(out, " 3");
  EXPECT_EQ(d.MatchNext("three", out, sizeof out), 2);
  EXPECT_STREQ(out, "");
}

TEST(DictMatchBytes, LoadDuringAMatchLeavesNoDanglingCursor) {
  HMRStringDict d;
  d.InsertSorted("one two", "12", "");
  char out[16];
  ASSERT_EQ(d.MatchNext("one", out, sizeof out), 1);
  // The load replaces the texts the cursors point into, so it has to reset them; otherwise the
  // next call would compare "two" with text that is gone.
  d.LoadFromTXTString("no records");
  EXPECT_EQ(d.MatchNext("two", out, sizeof out), 0);
}

// A large dictionary's order is judged in parts on several threads: a pair out of order is
// found wherever it stands, at the edges of the parts above all, and equal neighbours pass.
TEST(DictEngOrder, APairOutOfOrderIsFoundAnywhere) {
  // 262147 entries, so no split into 2 to 16 parts comes out even. The key numbers are padded to
  // seven digits, which makes byte order the same as number order.
  constexpr uint32_t kCount = 64 * 1024 * 4 + 3;
  std::string text;
  char eng[16];
  for (uint32_t i = 0; i < kCount; ++i) {
    // Pairs of equal texts: equal neighbours are in order.
    std::snprintf(eng, sizeof eng, "k%07u", i / 2);
    text += "\r\ntarnu_res_No.0\r\ntarnu_res_ENG_Start\r\n" + std::string(eng) +
            "\r\ntarnu_res_ENG_End\r\ntarnu_res_CHI_Start\r\n\r\ntarnu_res_CHI_End\r\n"
            "tarnu_res_Remark00_Start\r\n\r\ntarnu_res_Remark00_End\r\n";
  }
  HMRStringDict d;
  ASSERT_EQ(d.LoadFromTXTString(text.c_str()), kCount);
  EXPECT_TRUE(d.EngTextsAscending());
  // Swapping pointers in the table bypasses the dictionary's setters. All keys are eight bytes
  // long, so the lengths left in place still fit.
  auto* items = const_cast<DictItem*>(d.ItemTable());
  // 2 is the lowest place that works: place 1 would need a partner before the start of the table.
  std::vector<uint32_t> places = {2, kCount - 1};
  for (uint32_t parts = 2; parts <= 16; ++parts) {
    for (uint32_t k = 1; k < parts; ++k) {
      const auto edge = static_cast<uint32_t>(uint64_t{kCount} * k / parts);
      places.insert(places.end(), {edge - 1, edge, edge + 1});
    }
  }
  for (const uint32_t at : places) {
    // Texts at and before at swapped, where they differ: the one at at is then below its
    // neighbour.
    const uint32_t before = at % 2 == 0 ? at - 1 : at - 2;
    // With at = 4 the partner is 3; with at = 5 it is 3 again, as 4 holds the same key as 5.
    // Either way the order drops once, between at - 1 and at.
    std::swap(items[before].eng, items[at].eng);
    EXPECT_FALSE(d.EngTextsAscending()) << at;
    std::swap(items[before].eng, items[at].eng);
  }
  EXPECT_TRUE(d.EngTextsAscending());
}

}  // namespace
