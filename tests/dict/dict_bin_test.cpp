// The binary dictionary loader: layout, limits and the files it refuses.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dict/dict_test_util.h"
#include "dict/string_dict.h"
#include "support/dict_probe.h"
#include "support/test_support.h"

namespace {

using dict_test::Entries;
using dict_test::Fill;
using dict_test::Texts;
using testing_support::B;
using testing_support::Bytes;
using testing_support::Le32;
using testing_support::TempDir;
using testing_support::WriteFile;

// Three offsets, then three lengths.
using Record = std::array<uint32_t, 6>;

// The count field is written as given and not taken from records.size(), so a test can claim more
// records than it supplies. Each record adds 24 bytes behind the 8-byte header, and the offsets in
// it count from the start of the block, not of the file.
Bytes BinFile(uint32_t tag, uint32_t count, const std::vector<Record>& records,
              const Bytes& block) {
  Bytes file = Le32(tag) + Le32(count);
  for (const Record& r : records) {
    for (uint32_t v : r) file += Le32(v);
  }
  return file + block;
}

class DictBin : public ::testing::Test {
 protected:
  // Loads the bytes into a dictionary that held an entry before.
  uint32_t Load(const Bytes& file) {
    WriteFile(path, file);
    // Without an old entry, a refused load that merely left the dictionary alone would look the
    // same as one that emptied it.
    Fill(d, {{"old", "entry", ""}});
    return d.LoadFromBINFileA(path.c_str());
  }
  // A refused load has to give up the item table as well as the count, so a null table is part of
  // the check.
  void ExpectEmpty() {
    EXPECT_EQ(d.ItemCount(), 0u);
    EXPECT_EQ(d.ItemTable(), nullptr);
  }
  TempDir dir;
  // Built from dir, which must therefore stay declared above it: members are initialized in the
  // order of their declaration.
  std::string path = dir / "d.bin";
  HMRStringDict d;
};

// All three texts of the entry share the same bytes of the block. The file is 8 + 24 + 4 = 36
// bytes, and that is the size the arena is expected to have, header and records included.
TEST_F(DictBin, ThreeTextsAtOffsetZero) {
  const Bytes file = BinFile(1, 1, {{0, 0, 0, 3, 3, 3}}, B("abc\0"));
  ASSERT_EQ(file, B("\x01\0\0\0"
                    "\x01\0\0\0"
                    "\0\0\0\0\0\0\0\0\0\0\0\0"
                    "\x03\0\0\0\x03\0\0\0\x03\0\0\0"
                    "abc\0"));
  EXPECT_EQ(Load(file), 1u);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"abc", "abc", "abc"}}));
  EXPECT_EQ(d.GetTextSize(), file.size()) << "the whole file's size, not the block's";
  EXPECT_EQ(DictProbe::ArenaCapacity(d), file.size());
  // Used equals capacity, so a loaded dictionary has no spare room and a longer text set later
  // needs a larger arena.
  EXPECT_EQ(DictProbe::ArenaUsed(d), file.size());
  EXPECT_EQ(DictProbe::ItemCapacity(d), 1u);
  EXPECT_EQ(DictProbe::FilePath(d), path);
}

TEST_F(DictBin, LastTextWithoutTerminatorAndLookups) {
  const Bytes block = B("apple\0\xC6\xBB\xB9\xFB\0note\0pear");
  // The block holds "apple" at 0, the four CHI bytes at 6, "note" at 11 and "pear" at 16 to 19,
  // where the file ends. All three texts of the second entry point at "pear".
  EXPECT_EQ(Load(BinFile(1, 2, {{0, 6, 11, 5, 4, 4}, {16, 16, 16, 4, 4, 4}}, block)), 2u);
  EXPECT_EQ(Entries(d),
            (std::vector<Texts>{{"apple", "\xC6\xBB\xB9\xFB", "note"}, {"pear", "pear", "pear"}}));
  EXPECT_STREQ(d.Item(1).eng, "pear") << "zero bytes behind the block end the last text";
  ASSERT_NE(d.FindItem("pear"), nullptr);
  EXPECT_EQ(d.FindItem("apple"), d.ItemTable());
}

TEST_F(DictBin, LengthsAreTakenAsStored) {
  // A length shorter than the text: the length decides what is saved and injected.
  EXPECT_EQ(Load(BinFile(1, 1, {{0, 0, 0, 2, 0, 1}}, B("abc\0"))), 1u);
  EXPECT_EQ(d.Item(0).engLength, 2u);
  const std::string txt = dir / "d.txt";
  d.SaveToTXTFileA(txt.c_str());
  HMRStringDict back;
  EXPECT_EQ(back.LoadFromTXTFileA(txt.c_str()), 1u);
  EXPECT_EQ(Entries(back), (std::vector<Texts>{{"ab", "", "a"}}));
}

TEST_F(DictBin, CountZeroGivesZero) {
  // A valid tag with no records also returns 0, so the return value alone does not tell an empty
  // dictionary from a refused file.
  EXPECT_EQ(Load(BinFile(1, 0, {}, "")), 0u);
  EXPECT_EQ(d.ItemCount(), 0u);
  EXPECT_EQ(d.FindItem("old"), nullptr);
  EXPECT_EQ(d.FindIndex("old"), 0u) << "an empty item table, searched without reading it";
}

TEST_F(DictBin, WrongTagEmptiesAFilledDictionary) {
  // Everything but the tag is as in a file that loads, so the refusal can only come from the tag.
  EXPECT_EQ(Load(BinFile(2, 1, {{0, 0, 0, 3, 3, 3}}, B("abc\0"))), 0u);
  ExpectEmpty();
}

TEST_F(DictBin, RefusedFiles) {
  const Bytes good = BinFile(1, 2, {{0, 2, 4, 1, 1, 1}, {6, 6, 6, 2, 2, 2}}, B("a\0b\0c\0dd"));
  // Shows that a two-record file built this way loads, its last text ending exactly at byte 8 of
  // the block, so the refusals below come from the defect each case names.
  ASSERT_EQ(Load(good), 2u);
  struct Case {
    const char* name;
    Bytes file;
  };
  // The sizes are chosen to catch 32-bit arithmetic. 24 x 0x0AAAAAAB is 2^32 + 8, which wraps to 8
  // and would seem to fit in 64 bytes; offset 0xFFFFFFFF + length 2 wraps to 1, inside a 4-byte
  // block. An offset past the block is refused even where the length is 0.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"two bytes", B("\x01\0")},
      {"tag only", Le32(1)},
      {"tag and part of the count", Le32(1) + B("\x01\0\0")},
      {"count whose table passes the file", BinFile(1, 3, {}, Bytes(24 * 3 - 1, '\0'))},
      {"24 x count beyond 32 bits", BinFile(1, 0x0AAAAAABu, {}, Bytes(64, '\0'))},
      {"largest count", BinFile(1, 0xFFFFFFFFu, {}, Bytes(64, '\0'))},
      {"ENG text one byte past the block", BinFile(1, 1, {{0, 0, 0, 5, 0, 0}}, B("abcd"))},
      {"CHI offset past the block", BinFile(1, 1, {{0, 5, 0, 0, 0, 0}}, B("abcd"))},
      {"Remark text past the block", BinFile(1, 1, {{0, 0, 0xFFFFFFFFu, 0, 0, 2}}, B("abcd"))},
      {"offset + length wrapping 32 bits",
       BinFile(1, 1, {{0xFFFFFFFFu, 0, 0, 2, 0, 0}}, B("abcd"))},
      {"a bad record behind good ones",
       BinFile(1, 2, {{0, 0, 0, 1, 1, 1}, {0, 0, 9, 0, 0, 0}}, B("abcd"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.file), 0u);
    ExpectEmpty();
  }
  // Filled again because the last case left the dictionary empty; a file that cannot be opened
  // must empty it just as a malformed one does.
  Fill(d, {{"x", "", ""}});
  EXPECT_EQ(d.LoadFromBINFileA((dir / "missing.bin").c_str()), 0u);
  ExpectEmpty();
  EXPECT_EQ(d.LoadFromBINFileA(nullptr), 0u);
}

TEST_F(DictBin, TextsMayEndExactlyAtTheBlockEnd) {
  // The block has 4 bytes: ENG covers all of it, and the empty CHI starts at offset 4, the largest
  // offset allowed. Offset 5 with length 0 is among the refused files.
  EXPECT_EQ(Load(BinFile(1, 1, {{0, 4, 2, 4, 0, 2}}, B("abcd"))), 1u);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"abcd", "", "cd"}}));
  EXPECT_EQ(Load(BinFile(1, 1, {{0, 0, 0, 0, 0, 0}}, "")), 1u) << "an empty block";
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"", "", ""}}));
}

TEST_F(DictBin, SizeLimit) {
  WriteFile(path, BinFile(1, 1, {{0, 0, 0, 3, 3, 3}}, B("abc\0")));
  // truncate also lengthens a file, filling it with zero bytes, so the small valid file reaches
  // the limit without the test writing its contents. The zeros count as part of the text block.
  ASSERT_EQ(::truncate(path.c_str(), kDictFileLimit), 0);
  EXPECT_EQ(d.LoadFromBINFileA(path.c_str()), 1u) << "200000000 bytes are read";
  EXPECT_EQ(d.GetTextSize(), kDictFileLimit);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"abc", "abc", "abc"}}));
  ASSERT_EQ(::truncate(path.c_str(), off_t{kDictFileLimit} + 1), 0);
  EXPECT_EQ(d.LoadFromBINFileA(path.c_str()), 0u) << "one byte more is refused";
  ExpectEmpty();
}

TEST_F(DictBin, SavingOverlappingTextsNeedsMoreThanTheTextSize) {
  // Ten entries whose texts all span the whole 100000-byte block: the TXT body is far larger
  // than the loaded file, and every byte of it must still be written.
  const Bytes text(100000, 'w');
  const std::vector<Record> records(10, Record{0, 0, 0, 100000, 100000, 100000});
  // The file is 8 + 240 + 100000 = 100248 bytes, but ten entries of three texts save 3000000 bytes
  // of text. An output buffer sized by GetTextSize would be far too small.
  ASSERT_EQ(Load(BinFile(1, 10, records, text)), 10u);
  const std::string txt = dir / "big.txt";
  d.SaveToTXTFileA(txt.c_str());
  HMRStringDict back;
  ASSERT_EQ(back.LoadFromTXTFileA(txt.c_str()), 10u);
  EXPECT_EQ(Entries(back), std::vector<Texts>(10, Texts{text, text, text}));
}

TEST_F(DictBin, ChangingEntriesAfterALoad) {
  ASSERT_EQ(Load(BinFile(1, 1, {{0, 4, 4, 3, 0, 0}}, B("abc\0"))), 1u);
  // The loaded arena is full, so this longer text makes it grow, and the ENG text set next must be
  // found in the grown arena.
  d.SetCHI(0, "translated");
  d.SetENG(0, "x");  // shorter: in place inside the loaded block
  d.AppendItem(HMRStringDict::kAtEnd);
  d.SetENG(HMRStringDict::kAtEnd, "new");
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"x", "translated", ""}, {"new", "", ""}}));
}

}  // namespace
