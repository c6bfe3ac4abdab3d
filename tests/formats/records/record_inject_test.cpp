// Command 11: translations written into the eleven text fields of every record of a table.

#include <array>
#include <tuple>

#include <gtest/gtest.h>

#include "formats/records/record_layout.h"
#include "inject/inject_test_helpers.h"

namespace {

using namespace testing_support;
using namespace inject_test;

using Fields = std::array<Bytes, kRecordFieldCount>;

// A 780-byte head that holds a string the dictionaries below translate: it must stay as it is.
Bytes Head() {
  Bytes head = B("Sword\0");
  for (size_t i = head.size(); i < kRecordTableHead; ++i) head += static_cast<char>(i % 7 + 1);
  return head;
}

// A record whose fields start with these bytes; the rest of each field's room is fill, the bytes
// behind a terminator that no string covers.
Bytes Record(const Fields& fields, char fill = '\xEE') {
  Bytes record;
  for (uint32_t i = 0; i < kRecordFieldCount; ++i) {
    EXPECT_LE(fields[i].size(), kRecordFields[i].room);
    record += fields[i] + Bytes(kRecordFields[i].room - fields[i].size(), fill);
  }
  return record;
}

const Fields kBase = {B("Sword\0"), B("A sharp blade.\0"),
                      B("\0"),      B("abc\0"),
                      B("Sword\0"), B("\0"),
                      B("\0"),      B("\0"),
                      B("\0"),      B("\0"),
                      B("end\0")};

Fields With(Fields fields, std::initializer_list<std::pair<int, Bytes>> changes) {
  for (const auto& [field, bytes] : changes)
    fields[static_cast<size_t>(field - 1)] = bytes;  // fields count from 1
  return fields;
}

const Bytes k31 = "0123456789012345678901234567890";  // the longest CHI field 1 holds

struct RecordCase {
  const char* name;
  std::vector<Translation> dict;
  Fields expected;  // both records of the table
  Bytes log;        // the whole of log.log; empty: no file
};

const RecordCase kRecordCases[] = {
    {"no entry matches: identical copy", {{"Swor", "X"}, {"abcd", "X"}}, kBase, ""},
    {"empty CHI clears the field string wherever it occurs",
     {{"Sword", ""}},
     With(kBase, {{1, B("\0\0\0\0\0\0")}, {5, B("\0\0\0\0\0\0")}}),
     ""},
    {"CHI of equal length",
     {{"Sword", "Blade"}},
     With(kBase, {{1, B("Blade\0")}, {5, B("Blade\0")}}),
     ""},
    {"shorter CHI is followed by zeros up to the old terminator",
     {{"A sharp blade.", "Edge"}},
     With(kBase, {{2, B("Edge") + Bytes(11, '\0')}}),
     ""},
    {"longer CHI that fits brings its own zero over the fill",
     {{"abc", "ABCDEFGH"}},
     With(kBase, {{4, B("ABCDEFGH\0")}}),
     ""},
    {"longer CHI filling the room with its zero",
     {{"Sword", k31}},
     With(kBase, {{1, k31 + B("\0")}, {5, k31 + B("\0")}}),
     ""},
    {"CHI leaving no byte for its zero is logged; a wider field takes it",
     {{"Sword", k31 + "1"}},
     With(kBase, {{5, k31 + B("1\0")}}),
     "Sword\r\nSword\r\n"},
    {"empty fields take the CHI of the empty ENG text",
     {{"", "-"}, {"end", "END"}},
     With(kBase, {{3, B("-\0")},
                  {6, B("-\0")},
                  {7, B("-\0")},
                  {8, B("-\0")},
                  {9, B("-\0")},
                  {10, B("-\0")},
                  {11, B("END\0")}}),
     ""},
};

TEST(RecordInjectCommand, PatchesEveryFieldOfEveryRecordOrLogsIt) {
  const Bytes game = Head() + Record(kBase) + Record(kBase);
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.name);
    const Outcome got = RunInject({"11", "game.bin", "dict.txt", "out.bin"}, game, c.dict);
    ExpectOutcome(got, Head() + Record(c.expected) + Record(c.expected), c.log);
  }
}

TEST(RecordInjectCommand, FieldInZeroFilledRoomAndBlanksAroundAFieldString) {
  const Fields game = With(kBase, {{1, B(" Sword \0")}, {4, B("abc\0")}});
  const Outcome got =
      RunInject({"11", "game.bin", "dict.txt", "out.bin"}, Head() + Record(game, '\0'),
                {{"Sword", "Blade"}, {"abc", "ABCDEFGH"}});
  // The blanks are not part of the key but go with the string they surround.
  ExpectOutcome(
      got,
      Head() + Record(With(game, {{1, B("Blade\0\0\0")}, {4, B("ABCDEFGH\0")}, {5, B("Blade\0")}}),
                      '\0'),
      "");
}

TEST(RecordInjectCommand, StringRunningIntoTheNextFieldIsReplacedInsideItsOwnRoom) {
  const Bytes a32(32, 'A');
  const Fields game = With(kBase, {{1, a32}, {2, B("xyz\0")}});
  const Bytes fieldOne = a32 + "xyz";  // the string of field 1 ends at the terminator of field 2

  const Outcome fits = RunInject({"11", "game.bin", "dict.txt", "out.bin"}, Head() + Record(game),
                                 {{fieldOne, "short"}, {"xyz", "XYZ"}});
  ExpectOutcome(
      fits, Head() + Record(With(game, {{1, B("short") + Bytes(27, '\0')}, {2, B("XYZ\0")}})), "");

  const Outcome tooLong = RunInject({"11", "game.bin", "dict.txt", "out.bin"},
                                    Head() + Record(game), {{fieldOne, a32}});
  ExpectOutcome(tooLong, Head() + Record(game), fieldOne + "\r\n");
}

TEST(RecordInjectCommand, PartlyPresentLastRecordHasItsRoomsCutAtTheEndOfTheFile) {
  // 50 bytes of record 1: field 1 whole, field 2 with 18 of its 64 bytes, nothing of field 3.
  const Bytes game = Head() + Record(kBase) + Record(kBase).substr(0, 50);
  const Bytes chi17 = "01234567890123456";
  for (const auto& [chi, partial, log] :
       {std::tuple{chi17, chi17 + B("\0"), Bytes()},
        std::tuple{chi17 + "7", B("A sharp blade.\0") + Bytes(3, '\xEE'),
                   Bytes("A sharp blade.\r\n")}}) {
    SCOPED_TRACE(Hex(chi));
    const Outcome got = RunInject({"11", "game.bin", "dict.txt", "out.bin"}, game,
                                  {{"A sharp blade.", chi}, {"Sword", "Blade"}, {"", "-"}});
    const Fields full = With(kBase, {{1, B("Blade\0")},
                                     {2, chi + B("\0")},
                                     {3, B("-\0")},
                                     {5, B("Blade\0")},
                                     {6, B("-\0")},
                                     {7, B("-\0")},
                                     {8, B("-\0")},
                                     {9, B("-\0")},
                                     {10, B("-\0")}});
    ExpectOutcome(got, Head() + Record(full) + B("Blade\0") + Bytes(26, '\xEE') + partial, log);
  }
}

TEST(RecordInjectCommand, FilesWithoutRecordsAndMissingFiles) {
  // 780 bytes hold no record; one byte more holds the first field of one.
  const Bytes head = Head();
  ExpectOutcome(RunInject({"11", "game.bin", "dict.txt", "out.bin"}, head, {{"Sword", "X"}}), head,
                "");
  ExpectOutcome(RunInject({"11", "game.bin", "dict.txt", "out.bin"}, head + B("Sword\0"),
                          {{"Sword", "Blade"}}),
                head + B("Blade\0"), "");
  const Outcome noDict =
      RunInject({"11", "game.bin", "nodict.txt", "out.bin"}, head + Record(kBase), {});
  EXPECT_EQ(noDict.exitCode, 1);
  EXPECT_FALSE(noDict.outputWritten);

  const Outcome missing = RunInject({"11", "nothere.bin", "dict.txt", "out.bin"},
                                    head + Record(kBase), {{"Sword", k31 + "1"}});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_FALSE(missing.outputWritten);
  EXPECT_FALSE(missing.logWritten);
}

}  // namespace
