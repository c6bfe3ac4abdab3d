#include "formats/package/package_format.h"

#include <gtest/gtest.h>

#include <string_view>

#include "formats/package/package_builder.h"
#include "formats/package/package_rebuild.h"

namespace package_test {
namespace {

using testing_support::B;
using testing_support::Hex;
using testing_support::Le32;

TEST(PackageFormatTest, MemberNamesThatCouldLeaveTheFolderAreUnsafe) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  struct Case {
    std::string_view name;
    bool safe;
  };
  const Case cases[] = {
      {"a.txt", true},
      {"sub\\deep\\a.txt", true},
      {"sub/a.txt", true},
      {"..a\\b..c\\.x\\a..b", true},  // dots inside a component climb nowhere
      // Nor do trailing ones, but Windows drops them (see below).
      {"..a\\b..\\...\\a..b", !kWindows},
      {"a\\.\\b", true},
      {"C", true},
      {"ab:c", true},  // a colon that is not a drive
      {"", false},
      {"..", false},
      {"..\\..\\x", false},
      {"../x", false},
      {"a\\..\\..\\x", false},
      {"a/..", false},
      {"a\\b\\..", false},
      {"/etc/x", false},
      {"\\x", false},
      {"C:\\x", false},
      {"c:x", false},
      {"z:", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeMemberName(c.name), c.safe) << "\"" << c.name << "\"";
  }
}

// On Windows a device's name or a name ending in a dot or space never reaches the file it spells,
// in any folder part; the check runs on the path text the name becomes (GBK here).
TEST(PackageFormatTest, NamesTheSystemWouldNotTakeAsFilesAreUnsafe) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  struct Case {
    std::string_view name;
    MemberNameFault onWindows;
  };
  const Case cases[] = {
      {"NUL.bin", MemberNameFault::kDeviceName},
      {"aux", MemberNameFault::kDeviceName},
      {"sub/NUL", MemberNameFault::kDeviceName},
      {"sub\\con.txt", MemberNameFault::kDeviceName},
      {"COM1", MemberNameFault::kDeviceName},
      {"\xD6\xD0\\lpt1.txt", MemberNameFault::kDeviceName},
      {"readme.", MemberNameFault::kTrailingDotOrSpace},
      {"sub \\a.txt", MemberNameFault::kTrailingDotOrSpace},
      {"\xD6\xD0.", MemberNameFault::kTrailingDotOrSpace},
      {"..\\NUL", MemberNameFault::kLeavesFolder},  // leaving the folder is told first
      {"nul\xD6\xD0.txt", MemberNameFault::kNone},
      {"readme", MemberNameFault::kNone},
  };
  for (const Case& c : cases) {
    const MemberNameFault expected = kWindows || c.onWindows == MemberNameFault::kLeavesFolder
                                         ? c.onWindows
                                         : MemberNameFault::kNone;
    EXPECT_EQ(CheckMemberName(c.name), expected) << "\"" << c.name << "\"";
  }
}

// The member list of a table of count entries that lies behind a 16-byte head.
MemberList ListOf(const Bytes& table, uint32_t count) {
  const PackageHead head{0, 0, kPackageHeadSize, count};
  MemberList list;
  EXPECT_EQ(ReadMemberList(head, kPackageHeadSize + static_cast<uint32_t>(table.size()),
                           reinterpret_cast<const uint8_t*>(table.data()),
                           static_cast<uint32_t>(table.size()), &list),
            PackageFault::kNone);
  return list;
}

TEST(PackageFormatTest, EntryFieldsAreLittleEndianAndTheNameEndsAtAZeroByte) {
  // One byte in front, so the second entry lies at an odd address.
  const Bytes table = Entry(0, 0, 16, 0, 0, 16, "x") + Le32(0x04030201) + Le32(0x08070605) +
                      Le32(0x0C0B0A09) + Le32(0x100F0E0D) + B("\x06\x00\x12\x11") +
                      Le32(0x16151413) + B("ab\0cde");
  const MemberList list = ListOf(table, 2);
  ASSERT_EQ(list.count, 2u);
  const TableMember& member = list.members[1];
  const MemberEntry& entry = member.entry;
  EXPECT_EQ(member.entryAt, 25u);
  EXPECT_EQ(entry.opaqueA, 0x04030201u);
  EXPECT_EQ(entry.opaqueB, 0x08070605u);
  EXPECT_EQ(entry.storedSize, 0x0C0B0A09u);
  EXPECT_EQ(entry.unpackedSize, 0x100F0E0Du);
  EXPECT_EQ(entry.nameLength, 6u);
  EXPECT_EQ(entry.opaqueC, 0x1112u);
  EXPECT_EQ(entry.memberOffset, 0x16151413u);
  EXPECT_EQ(entry.EntrySize(), 30u);
  EXPECT_EQ(entry.NameText(), "ab");
  EXPECT_EQ(list.usedSize, 55u);
}

// Each member's kind by its table entry and the first reason to refuse it, as the list gives
// them: outside the file before its name, its name before an impossible size.
TEST(PackageFormatTest, MemberListGivesEachMembersKindAndRefusal) {
  struct Case {
    const char* what;
    uint32_t stored;
    uint32_t unpacked;
    uint32_t offset;
    const char* name;
    MemberKind kind;
    MemberRefusal refusal;
  };
  // The members lie in a file of 4096 bytes (the table being made to fit).
  const Case cases[] = {
      {"stored", 26, 10, 16, "a", MemberKind::kStored, MemberRefusal::kNone},
      {"compressed", 26, 40, 16, "a", MemberKind::kCompressed, MemberRefusal::kNone},
      {"sizes a rebuilt one may have", 26, 26, 16, "a", MemberKind::kCompressed,
       MemberRefusal::kNone},
      {"shorter than its member head", 15, 0, 16, "a", MemberKind::kCompressed,
       MemberRefusal::kOutsideFile},
      {"past the end of the file", 26, 10, 4090, "..\\a", MemberKind::kStored,
       MemberRefusal::kOutsideFile},
      {"climbs out", 26, 40, 16, "..\\a", MemberKind::kCompressed, MemberRefusal::kUnsafeName},
      {"absolute, impossible size too", 17, 5000, 16, "/a", MemberKind::kCompressed,
       MemberRefusal::kUnsafeName},
      {"impossible size", 17, 1291, 16, "a", MemberKind::kCompressed,
       MemberRefusal::kImpossibleSize},
      {"largest possible size", 17, 1290, 16, "a", MemberKind::kCompressed, MemberRefusal::kNone},
  };
  for (const Case& c : cases) {
    Bytes table = Entry(0, 0, c.stored, c.unpacked, 0, c.offset, c.name);
    table.resize(4096 - kPackageHeadSize, '\0');
    const MemberList list = ListOf(table, 1);
    ASSERT_EQ(list.count, 1u) << c.what;
    EXPECT_EQ(list.members[0].kind, c.kind) << c.what;
    EXPECT_EQ(list.members[0].refusal, c.refusal) << c.what;
    EXPECT_EQ(list.members[0].InsideFile(), c.refusal != MemberRefusal::kOutsideFile) << c.what;
  }
}

// The table of a package runs from TableOffset to the end of the file; every entry, name
// included, must lie inside it.
TEST(PackageFormatTest, MemberListKeepsEveryEntryInsideTheTable) {
  const Bytes one = Entry(0, 0, 16, 0, 0, 16, "abc");  // 27 bytes
  struct Case {
    const char* what;
    uint32_t fileSize;
    uint32_t tableOffset;
    uint32_t count;
    Bytes table;
    PackageFault fault;
    uint32_t used;
  };
  const Case cases[] = {
      {"no members, table at the end", 16, 16, 0, "", PackageFault::kNone, 0},
      {"no members, junk after the table", 20, 16, 0, "junk", PackageFault::kNone, 0},
      {"shorter than the head", 15, 15, 0, "", PackageFault::kTooShort, 0},
      {"table offset past the end", 16, 17, 0, "", PackageFault::kTableOutside, 0},
      {"entry fits exactly", 43, 16, 1, one, PackageFault::kNone, 27},
      {"two entries and a tail", 75, 16, 2, one + one + "tail!", PackageFault::kNone, 54},
      {"name one byte short", 42, 16, 1, one.substr(0, 26), PackageFault::kTableTooShort, 0},
      {"fixed part cut", 39, 16, 1, one.substr(0, 23), PackageFault::kTableTooShort, 0},
      {"count one too many", 43, 16, 2, one, PackageFault::kTableTooShort, 0},
      {"count far beyond the table", 43, 16, 0xFFFFFFFF, one, PackageFault::kTableTooShort, 0},
  };
  for (const Case& c : cases) {
    const PackageHead head{0, 0, c.tableOffset, c.count};
    MemberList list;
    list.count = 12345;
    const PackageFault fault =
        ReadMemberList(head, c.fileSize, reinterpret_cast<const uint8_t*>(c.table.data()),
                       static_cast<uint32_t>(c.table.size()), &list);
    EXPECT_EQ(fault, c.fault) << c.what;
    EXPECT_EQ(list.count, c.fault == PackageFault::kNone ? c.count : 0u) << c.what;
    EXPECT_EQ(list.usedSize, c.used) << c.what;
  }
}

TEST(PackageFormatTest, RebuiltTableLaysMembersOutFromSixteen) {
  // Two carried members of 20 and 30 bytes around a replacement of 5 bytes.
  Bytes table = Entry(1, 2, 20, 9, 3, 500, "a") + Entry(4, 5, 99, 99, 6, 7, "bb") +
                Entry(7, 8, 30, 40, 9, 100, "c");
  const int64_t sizes[] = {kNoReplacement, 5, kNoReplacement};
  const MemberList list = ListOf(table, 3);
  uint32_t tableOffset = 0;
  ASSERT_TRUE(LayOutRebuiltTable({list.members.get(), list.count}, sizes,
                                 reinterpret_cast<uint8_t*>(table.data()), &tableOffset));
  EXPECT_EQ(tableOffset, 16u + 20 + 21 + 30);
  const Bytes expected = Entry(1, 2, 20, 9, 3, 16, "a") + Entry(4, 0, 21, 21, 6, 36, "bb") +
                         Entry(7, 8, 30, 40, 9, 57, "c");
  EXPECT_EQ(Hex(table), Hex(expected));
}

TEST(PackageFormatTest, RebuiltTableMustKeepThePackageWithin32Bits) {
  // Head 16 + replacement (L + 16) + one entry of 25 bytes: the largest file the file layer can
  // still report is FFFFFFFE bytes.
  const uint32_t entry = 25;
  struct Case {
    int64_t replacement;
    bool accepted;
  };
  const Case cases[] = {
      {0xFFFFFFFEll - 16 - 16 - entry, true},
      {0xFFFFFFFFll - 16 - 16 - entry, false},
      {0xFFFFFFF0ll, false},
      {0xFFFFFFFFll, false},
  };
  for (const Case& c : cases) {
    Bytes table = Entry(0, 0, 16, 0, 0, 16, "a");
    const MemberList list = ListOf(table, 1);
    const int64_t sizes[] = {c.replacement};
    uint32_t tableOffset = 0;
    EXPECT_EQ(LayOutRebuiltTable({list.members.get(), list.count}, sizes,
                                 reinterpret_cast<uint8_t*>(table.data()), &tableOffset),
              c.accepted)
        << c.replacement;
  }
  // Carried members add up the same way.
  Bytes big = Entry(0, 0, 0x80000000u, 0, 0, 16, "a") + Entry(0, 0, 0x80000000u, 0, 0, 16, "b");
  const MemberList bigList = ListOf(big, 2);
  const int64_t none[] = {kNoReplacement, kNoReplacement};
  uint32_t tableOffset = 0;
  EXPECT_FALSE(LayOutRebuiltTable({bigList.members.get(), bigList.count}, none,
                                  reinterpret_cast<uint8_t*>(big.data()), &tableOffset));
}

}  // namespace
}  // namespace package_test
