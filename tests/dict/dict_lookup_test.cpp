// Ordered lookups: byte order, blank trimming and the binary search with its bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dict/dict_test_util.h"
#include "dict/string_dict.h"
#include "support/dict_probe.h"

namespace {

using dict_test::Fill;

// A text that is a prefix of another sorts before it, and bytes count as unsigned.
TEST(DictLookup, CompareKeysIsUnsignedByteOrder) {
  constexpr KeyOrder kEqual = KeyOrder::kEqual;
  constexpr KeyOrder kBefore = KeyOrder::kBefore;
  constexpr KeyOrder kAfter = KeyOrder::kAfter;
  struct Case {
    const char* a;
    const char* b;
    KeyOrder result;
  };
  // The pairs with bytes from 80 (hex) up would come out the other way round if char were compared
  // as signed: E9 must sort after 'z' (7A).
  const Case cases[] = {
      {"abc", "abd", kBefore}, {"abc", "ab", kAfter},        {"ab", "abc", kBefore},
      {"", "", kEqual},        {"abc", "abc", kEqual},       {"\xE9", "z", kAfter},
      {"z", "\x80", kBefore},  {"", "a", kBefore},           {"a", "", kAfter},
      {"A", "a", kBefore},     {"\xFF\x01", "\xFF", kAfter},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareKeys(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST(DictLookup, TrimSpaces) {
  {
    char text[] = "  key  ";
    // 99 is a wrong answer on purpose, so that a length left unwritten shows.
    uint32_t length = 99;
    char* out = TrimSpaces(text, &length);
    EXPECT_EQ(out, text + 2);
    EXPECT_STREQ(out, "key");
    EXPECT_EQ(length, 3u);
    // Both trailing blanks become zero bytes, not just the first. The text is cut in its own
    // buffer, and the result points into that buffer.
    EXPECT_EQ(std::string(text, 7), std::string("  key\0\0", 7)) << "leading blanks stay put";
  }
  {
    char text[] = "   ";
    uint32_t length = 99;
    EXPECT_EQ(TrimSpaces(text, &length), text) << "an all-blank text is cut to empty in place";
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0u);
  }
  {
    char text[] = "\tkey\t";  // only 0x20 is a blank
    uint32_t length = 0;
    EXPECT_EQ(TrimSpaces(text, &length), text);
    EXPECT_EQ(length, 5u);
  }
  uint32_t untouched = 7;
  // A null text gives null back and leaves the length unwritten; below, a null length pointer is
  // accepted.
  EXPECT_EQ(TrimSpaces(nullptr, &untouched), nullptr);
  EXPECT_EQ(untouched, 7u);
  char text[] = " x ";
  EXPECT_STREQ(TrimSpaces(text, nullptr), "x");
}

// A dictionary from a TXT text: its item table is exactly full, so a search that read an entry at
// or past itemCount would be caught by the address sanitizer.
void LoadKeys(HMRStringDict& d, const std::vector<std::string>& keys) {
  // Each key becomes one full record whose CHI text is "chi:" plus the key, so a test can tell
  // that an entry's texts belong together. The keys must come in the order the test wants them
  // stored, since nothing is sorted here.
  std::string text;
  for (const std::string& key : keys) {
    text += "\r\ntarnu_res_No.0\r\ntarnu_res_ENG_Start\r\n" + key +
            "\r\ntarnu_res_ENG_End\r\ntarnu_res_CHI_Start\r\nchi:" + key +
            "\r\ntarnu_res_CHI_End\r\ntarnu_res_Remark00_Start\r\n\r\ntarnu_res_Remark00_End\r\n";
  }
  ASSERT_EQ(d.LoadFromTXTString(text.c_str()), keys.size());
  ASSERT_EQ(DictProbe::ItemCapacity(d), keys.size());
}

TEST(DictLookup, FindIndexGivesHitOrInsertionPoint) {
  HMRStringDict d;
  LoadKeys(d, {"A", "C"});
  // "B" sorts after "A" at 0 and before "C" at 1, so the search ends at 1. A lookup of "C" gives 1
  // as well: the index alone does not tell a hit from an insertion point, for which FindItem is
  // needed.
  EXPECT_EQ(d.FindIndex("B"), 1u);
  EXPECT_EQ(d.FindIndex("Z"), 2u);
  EXPECT_EQ(d.FindIndex("A"), 0u);
  EXPECT_EQ(d.FindIndex("C"), 1u);
  EXPECT_EQ(d.FindIndex("0"), 0u);
  EXPECT_EQ(d.FindIndex("  C "), 1u);
  EXPECT_EQ(d.FindIndex(nullptr), UINT32_MAX);

  // Without a table the answer is UINT32_MAX, the same as for a null key, and not insertion point
  // 0.
  HMRStringDict empty;
  EXPECT_EQ(empty.FindIndex("A"), UINT32_MAX) << "no item table";
  EXPECT_EQ(empty.FindItem("A"), nullptr);
}

TEST(DictLookup, SearchBounds) {
  std::vector<std::string> keys;
  // Doubled letters, "bb" to "yy", leave room on every side: "a" sorts before them all, "zz"
  // after, and "bbm" falls between "bb" and "cc".
  for (char c = 'b'; c <= 'y'; ++c) keys.push_back(std::string(1, c) + c);
  for (size_t count : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, keys.size()}) {
    SCOPED_TRACE(count);
    HMRStringDict d;
    LoadKeys(d,
             std::vector<std::string>(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(count)));
    EXPECT_EQ(d.FindItem("a"), nullptr);
    // The upper bound of the search goes below entry 0 here, which an unsigned index has to
    // survive without wrapping to a huge one.
    EXPECT_EQ(d.FindIndex("a"), 0u) << "before the first";
    EXPECT_EQ(d.FindItem("zz"), nullptr);
    EXPECT_EQ(d.FindIndex("zz"), count) << "after the last";
    // FF sorts last only in unsigned order; as a signed char it would land at 0.
    EXPECT_EQ(d.FindIndex("\xFF"), count);
    EXPECT_EQ(d.FindIndex(""), 0u);
    for (size_t i = 0; i < count; ++i) {
      const DictItem* item = d.FindItem(keys[i].c_str());
      ASSERT_NE(item, nullptr) << keys[i];
      EXPECT_EQ(item - d.ItemTable(), static_cast<ptrdiff_t>(i));
      EXPECT_EQ(std::string(item->chi, item->chiLength), "chi:" + keys[i]);
      // Between two entries: the insertion point is the next one.
      EXPECT_EQ(d.FindIndex((keys[i] + "m").c_str()), i + 1);
    }
  }
}

TEST(DictLookup, FindItemTrimsTheKeyButNotTheEntries) {
  HMRStringDict d;
  LoadKeys(d, {" lead", "key", "trail "});
  const DictItem* item = d.FindItem("  key  ");
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->eng, "key");
  // The key is cut to "trail", which is shorter than the stored "trail " and so unequal to it. The
  // entries are compared as stored, blanks included.
  EXPECT_EQ(d.FindItem("trail"), nullptr);
  EXPECT_EQ(d.FindItem("trail "), nullptr) << "an entry ending in a blank is found by no key";
  EXPECT_EQ(d.FindItem(" lead"), nullptr);
  EXPECT_EQ(d.FindItem("lead"), nullptr);
  EXPECT_EQ(d.FindItem(nullptr), nullptr);

  // TrimSpaces writes into the text it is given, so a lookup must not run it on the caller's own
  // buffer.
  const char key[] = " key ";
  d.FindItem(key);
  EXPECT_STREQ(key, " key ") << "the caller's key is not changed";
}

TEST(DictLookup, LongKeysAreFound) {
  // Far longer than a small fixed buffer would hold: with the blanks the key passed in has 5006
  // bytes, and none may be lost before the comparison.
  const std::string longKey(5000, 'k');
  HMRStringDict d;
  LoadKeys(d, {"a", longKey, "z"});
  const DictItem* item = d.FindItem(("   " + longKey + "   ").c_str());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->engLength, longKey.size());
  // One 'k' more sorts just after the long entry at 1, hence 2.
  EXPECT_EQ(d.FindIndex((longKey + "k").c_str()), 2u);
}

TEST(DictLookup, UnsortedDictionaryMissesEntries) {
  HMRStringDict d;
  // The binary search starts at the middle, "b". It finds "b" at once and "e" by going right, but
  // "c" and "d" are sent right too, away from their places, and "a" goes left and meets only "d".
  LoadKeys(d, {"d", "c", "b", "a", "e"});
  int found = 0;
  for (const char* key : {"a", "b", "c", "d", "e"}) found += d.FindItem(key) != nullptr;
  EXPECT_LT(found, 5);
}

// The id is the first four bytes of the ENG text, lowest byte first. Texts shorter than that rely
// on the zero bytes stored behind them, and bytes after the fourth, such as "tail", do not count.
// The table must ascend by id, which is not the byte order of the texts: 01 02 03 04 would sort
// before "A" there.
TEST(DictLookup, FindByIdReadsFourBytesLittleEndian) {
  HMRStringDict d;
  // Ascending ids: "" = 0, "A" = 0x41, "AB" = 0x4241, "ABC" = 0x434241, "\x01\x02\x03\x04" ...
  Fill(d, {{"", "", ""},
           {"A", "a", ""},
           {"AB", "ab", ""},
           {"ABC", "abc", ""},
           {"\x01\x02\x03\x04tail", "id", ""},
           {"\xFF\xFF\xFF\xFF", "max", ""}});
  struct Case {
    uint32_t id;
    const char* chi;
  };
  // A null chi stands for an id that must be missed. 42 (hex) falls between two stored ids, and
  // 05030201 differs from a stored one in its top byte alone.
  const Case cases[] = {{0, ""},           {0x41, "a"},          {0x4241, "ab"},
                        {0x434241, "abc"}, {0x04030201, "id"},   {UINT32_MAX, "max"},
                        {0x42, nullptr},   {0x05030201, nullptr}};
  for (const Case& c : cases) {
    const DictItem* item = d.FindById(c.id);
    if (c.chi == nullptr) {
      EXPECT_EQ(item, nullptr) << std::hex << c.id;
    } else {
      ASSERT_NE(item, nullptr) << std::hex << c.id;
      EXPECT_STREQ(item->chi, c.chi);
    }
  }
  HMRStringDict empty;
  // 0 is a valid id, that of an empty ENG text, yet an empty dictionary has no entry for it.
  EXPECT_EQ(empty.FindById(0), nullptr);
}

}  // namespace
