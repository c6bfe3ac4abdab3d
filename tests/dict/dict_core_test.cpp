// Building a dictionary in memory: entries, texts, growth of the item table and the text arena.
#include <gtest/gtest.h>

#include <string>

#include "dict/string_dict.h"
#include "support/dict_probe.h"

namespace {

// Takes the stored length instead of searching for a terminator, so a wrong length shows up in the
// comparison. The index must be that of an existing entry: the slots behind the last one hold null
// pointers.
std::string Eng(const HMRStringDict& d, uint32_t i) {
  return std::string(d.Item(i).eng, d.Item(i).engLength);
}
std::string Chi(const HMRStringDict& d, uint32_t i) {
  return std::string(d.Item(i).chi, d.Item(i).chiLength);
}
std::string Remark(const HMRStringDict& d, uint32_t i) {
  return std::string(d.Item(i).remark, d.Item(i).remarkLength);
}

TEST(DictCore, FreshDictionaryIsEmpty) {
  HMRStringDict d;
  EXPECT_EQ(d.ItemCount(), 0u);
  EXPECT_EQ(d.ItemTable(), nullptr);
  EXPECT_EQ(d.GetTextSize(), 0u);
  EXPECT_EQ(DictProbe::ArenaCapacity(d), 0u);
  EXPECT_STREQ(DictProbe::FilePath(d), "");
  // The cursors start at the shared empty text, not at null, although no arena has been allocated
  // yet.
  EXPECT_EQ(DictProbe::EngCursor(d), DictProbe::EmptyText());
  EXPECT_EQ(DictProbe::ChiCursor(d), DictProbe::EmptyText());
}

TEST(DictCore, AppendItemMakesEmptyEntries) {
  HMRStringDict d;
  EXPECT_EQ(d.AppendItem(HMRStringDict::kAtEnd), 1u);
  // The first append allocates the table for 10000 entries at once, so the slot behind the new
  // entry can be read below.
  EXPECT_EQ(DictProbe::ItemCapacity(d), 10000u);
  const DictItem& item = d.Item(0);
  EXPECT_EQ(item.eng, DictProbe::EmptyText());
  EXPECT_EQ(item.chi, DictProbe::EmptyText());
  EXPECT_EQ(item.remark, DictProbe::EmptyText());
  EXPECT_EQ(item.engLength + item.chiLength + item.remarkLength, 0u);
  EXPECT_EQ(d.Item(1).eng, nullptr) << "slots behind the last entry stay zero";
}

TEST(DictCore, AppendItemAtPositionShiftsEntriesUp) {
  HMRStringDict d;
  d.AppendItem(HMRStringDict::kAtEnd);
  // For the Set operations kAtEnd means the last entry, the one just appended; for AppendItem it
  // means the place behind it.
  d.SetENG(HMRStringDict::kAtEnd, "A");
  d.AppendItem(HMRStringDict::kAtEnd);
  d.SetENG(HMRStringDict::kAtEnd, "B");
  // Inserts in front of entry 0 and returns the new count, not the position of the new entry.
  EXPECT_EQ(d.AppendItem(0), 3u);
  EXPECT_EQ(Eng(d, 0), "");
  EXPECT_EQ(Eng(d, 1), "A");
  EXPECT_EQ(Eng(d, 2), "B");
  // A position past the end appends.
  EXPECT_EQ(d.AppendItem(7), 4u);
  EXPECT_EQ(Eng(d, 2), "B");
  EXPECT_EQ(Eng(d, 3), "");
}

TEST(DictCore, WorkedSizeExample) {
  HMRStringDict d;
  d.AppendItem(HMRStringDict::kAtEnd);
  // Each text takes its length plus 4 bytes of the arena. ENG growth makes the new capacity the
  // text length + twice the old capacity + 4, which for the first text leaves nothing spare.
  d.SetENG(HMRStringDict::kAtEnd, "abc");
  EXPECT_EQ(DictProbe::ArenaCapacity(d), 7u);  // 3 + 2 * 0 + 4
  EXPECT_EQ(DictProbe::ArenaUsed(d), 7u);
  EXPECT_EQ(d.GetTextSize(), 7u);

  // CHI and Remark grow by another rule than ENG: the old capacity + the text length + 1048580.
  // Used becomes 7 + 2 + 4 = 13.
  d.SetRemark(HMRStringDict::kAtEnd, "12");
  EXPECT_EQ(DictProbe::ArenaCapacity(d), 1048589u);  // 7 + 2 + 1048580
  EXPECT_EQ(d.GetTextSize(), 13u);
  // The remark lands at the old capacity, 7, right behind "abc\0" and three spare bytes.
  EXPECT_EQ(d.Item(0).remark - d.Item(0).eng, 7);
  EXPECT_EQ(Remark(d, 0), "12");

  d.SetENG(HMRStringDict::kAtEnd, "ab");  // shorter: overwritten in place
  EXPECT_EQ(d.GetTextSize(), 13u);
  EXPECT_EQ(Eng(d, 0), "ab");
  EXPECT_STREQ(d.Item(0).eng, "ab");
  EXPECT_EQ(d.Item(0).eng[3], '\0') << "bytes behind the new terminator stay as they were";
}

TEST(DictCore, ArenaGrowthPlacesTextAtOldCapacity) {
  HMRStringDict d;
  d.AppendItem(HMRStringDict::kAtEnd);
  d.SetCHI(HMRStringDict::kAtEnd, "x");  // capacity 0 + 1 + 1048580, used 5
  ASSERT_EQ(DictProbe::ArenaCapacity(d), 1048581u);
  ASSERT_EQ(DictProbe::ArenaUsed(d), 5u);
  const std::string big(1048580, 'b');  // 5 + big + 4 >= capacity: grows
  // A text that makes the arena grow goes to the old capacity and not to the used end, so bytes 5
  // to 1048580 are skipped. They still count as used, which is why the text size below starts from
  // 1048581.
  d.SetENG(HMRStringDict::kAtEnd, big.c_str());
  EXPECT_EQ(DictProbe::ArenaCapacity(d), 1048580u + 2u * 1048581u + 4u);
  EXPECT_EQ(d.Item(0).eng - d.Item(0).chi, 1048581) << "ENG placed at the old capacity";
  EXPECT_EQ(DictProbe::ArenaUsed(d), 1048581u + 1048580u + 4u);
  EXPECT_EQ(d.GetTextSize(), DictProbe::ArenaUsed(d));
  EXPECT_EQ(Chi(d, 0), "x");
}

TEST(DictCore, SetOperationsResolveIndexAndNullText) {
  HMRStringDict d;
  for (int i = 0; i < 3; ++i) d.AppendItem(HMRStringDict::kAtEnd);
  // With three entries, index 5 is past the end and resolves to the last one, entry 2.
  EXPECT_EQ(d.SetENG(5, "late"), 1);
  EXPECT_EQ(Eng(d, 2), "late");
  EXPECT_EQ(Eng(d, 1), "");

  const uint32_t before = d.GetTextSize();
  // A null text counts as an empty one. It is shorter than "late", so it only writes a terminator
  // over the old text.
  EXPECT_EQ(d.SetENG(2, nullptr), 1);
  EXPECT_EQ(d.Item(2).engLength, 0u);
  EXPECT_STREQ(d.Item(2).eng, "");
  EXPECT_EQ(d.GetTextSize(), before) << "a shorter (empty) text is written in place";
}

// Only a strictly shorter text is written in place; one of the same length already takes new room,
// its 4 bytes plus 4.
TEST(DictCore, EqualLengthTextIsAppendedAgain) {
  HMRStringDict d;
  d.AppendItem(HMRStringDict::kAtEnd);
  d.SetCHI(HMRStringDict::kAtEnd, "abcd");  // arena of 1 MiB: room to spare
  // This pointer is read again after the second set, so the arena must not move in between. Set
  // through SetENG, the first text would get just 4 + 0 + 4 = 8 bytes, and the second would make
  // the arena grow.
  const char* first = d.Item(0).chi;
  const uint32_t size = d.GetTextSize();
  d.SetCHI(HMRStringDict::kAtEnd, "wxyz");
  EXPECT_EQ(d.GetTextSize(), size + 4 + 4);
  EXPECT_NE(d.Item(0).chi, first);
  EXPECT_STREQ(first, "abcd") << "the old copy stays behind";
  EXPECT_EQ(Chi(d, 0), "wxyz");
}

// The result is 1 even though nothing is stored, so callers cannot tell from it whether a text was
// set. No table or arena may be allocated on the way either.
TEST(DictCore, SetOperationsWithoutEntriesDoNothing) {
  HMRStringDict d;
  EXPECT_EQ(d.SetENG(HMRStringDict::kAtEnd, "abc"), 1);
  EXPECT_EQ(d.SetCHI(0, "abc"), 1);
  EXPECT_EQ(d.SetRemark(3, nullptr), 1);
  EXPECT_EQ(d.ItemCount(), 0u);
  EXPECT_EQ(d.ItemTable(), nullptr);
  EXPECT_EQ(d.GetTextSize(), 0u);
  EXPECT_EQ(DictProbe::ArenaCapacity(d), 0u);
}

TEST(DictCore, ItemTableGrowsAt9998Entries) {
  HMRStringDict d;
  for (uint32_t i = 0; i < 9998; ++i) {
    d.AppendItem(HMRStringDict::kAtEnd);
    d.SetENG(HMRStringDict::kAtEnd, std::to_string(i).c_str());
  }
  d.SetCHI(9997, "last");
  ASSERT_EQ(d.ItemCount(), 9998u);
  EXPECT_EQ(DictProbe::ItemCapacity(d), 10000u) << "no growth before the count reaches 9998";
  // Taken after the last Set call, since setting a text may move the arena; the append that
  // follows only touches the item table.
  const char* firstText = d.Item(0).eng;

  // The table grows while two slots are still free: the count before this append is 9998 of 10000,
  // and 10000 slots are added.
  EXPECT_EQ(d.AppendItem(HMRStringDict::kAtEnd), 9999u);
  EXPECT_EQ(DictProbe::ItemCapacity(d), 20000u);
  // The table may grow where it is or move, as the allocator finds room: either way every entry
  // is kept, and the texts themselves stay where they are.
  EXPECT_EQ(d.Item(0).eng, firstText) << "the texts themselves do not move";
  for (uint32_t i = 0; i < 9998; ++i) ASSERT_EQ(Eng(d, i), std::to_string(i));
  EXPECT_EQ(Chi(d, 9997), "last");
  EXPECT_EQ(Eng(d, 9998), "");
}

TEST(DictCore, ArenaGrowthMovesEveryTextPointer) {
  HMRStringDict d;
  // ENG growth only doubles, so texts are set in many steps and the arena moves several times.
  for (uint32_t i = 0; i < 200; ++i) {
    d.AppendItem(HMRStringDict::kAtEnd);
    const std::string eng = "eng" + std::to_string(i);
    d.SetENG(HMRStringDict::kAtEnd, eng.c_str());
    // Entry 0 goes through both growth rules: "eng0" gets an arena of 8 bytes, which is then full,
    // and "r0" makes it 8 + 2 + 1048580 = 1048590 bytes. Its ENG pointer has to follow the arena
    // when that happens.
    if (i % 3 == 0) d.SetRemark(HMRStringDict::kAtEnd, ("r" + std::to_string(i)).c_str());
  }
  for (uint32_t i = 0; i < 200; ++i) {
    ASSERT_EQ(Eng(d, i), "eng" + std::to_string(i));
    ASSERT_EQ(Remark(d, i), i % 3 == 0 ? "r" + std::to_string(i) : "");
    // The shared empty text lies outside the arena, so growth must leave pointers to it unchanged
    // while it adjusts those into the arena.
    ASSERT_EQ(d.Item(i).chi, DictProbe::EmptyText()) << "unset CHI texts stay shared";
  }
}

}  // namespace
