// hmrdict end to end, through the built executable.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dict/string_dict.h"
#include "support/test_support.h"

namespace {

using testing_support::B;
using testing_support::Bytes;
using testing_support::FileExists;
using testing_support::kFixedHeaderTime;
using testing_support::Le32;
using testing_support::Lines;
using testing_support::ListFilesRecursive;
using testing_support::ReadFile;
using testing_support::RunHmrdict;
using testing_support::RunResult;
using testing_support::StripTxtHeader;
using testing_support::TempDir;
using testing_support::TxtBody;
using testing_support::TxtEntry;
using testing_support::TxtFile;
using testing_support::WriteFile;

// Searches the whole byte string, zero bytes included; an empty part counts as found.
bool Contains(const Bytes& text, const std::string& part) {
  return text.find(part) != Bytes::npos;
}

// Shows what a run printed when an expectation about it fails.
std::string Shown(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// A wrong command line gives exit code 2 with the usage on standard error and nothing on standard
// output. Exit code 1, in the tests below, means that the command line was understood but the
// input was refused or has problems.
TEST(Hmrdict, CommandLine) {
  TempDir dir;
  const RunResult help = RunHmrdict({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: hmrdict")) << Shown(help);
  EXPECT_EQ(help.err, "");

  // The input really exists, so the wrong commands that name it are refused for their words and
  // not because a file is missing.
  WriteFile(dir / "d.txt", TxtBody({{"a", "", ""}}));
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frobnicate", dir / "d.txt"},
      {"sort", dir / "d.txt"},
      {"check"},
      {"check", dir / "d.txt", dir / "x.txt"},
      {"to-bin", dir / "d.txt", dir / "x.bin", dir / "y.bin"},
      {"from-bin"},
  };
  for (const auto& args : wrong) {
    const RunResult r = RunHmrdict(args);
    EXPECT_EQ(r.exitCode, 2) << Shown(r);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, "Usage: hmrdict")) << Shown(r);
  }
  // One look at the folder after the loop covers every wrong command: an output begun by any of
  // them, such as x.bin, would still be listed here.
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"d.txt"});
}

// Options stand anywhere; "--" ends them; any other word that begins with '-' is an unknown
// option, never a file; an option's value is never the next option.
TEST(Hmrdict, OptionsAnywhereAndTwoDashes) {
  // Each case gives the words, the exit code, the first line on standard error and the folder
  // afterwards. Only the first "--" ends the options: in {"sort", "--", "d.txt", "--"} the second
  // one is the output, so a file named "--" appears. In the expected lists '-' stands before 'd'.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* err;                 // the first line on standard error
    std::vector<std::string> files;  // the folder afterwards
  } kCases[] = {
      {{"sort", "d.txt", "-o"},
       2,
       "hmrdict: unknown option '-o' (for a file of that name, put -- before it)",
       {"d.txt"}},
      {{"sort", "d.txt", "--dry-run"},
       2,
       "hmrdict: unknown option '--dry-run' (for a file of that name, put -- before it)",
       {"d.txt"}},
      {{"export", "d.txt", "e.po", "--encoding"}, 2, "hmrdict: --encoding needs a name", {"d.txt"}},
      {{"export", "--encoding", "--fuzzy", "d.txt", "e.po"},
       2,
       "hmrdict: --encoding needs a name",
       {"d.txt"}},
      {{"check", "--project", "--encoding=936", "x.po"},
       2,
       "hmrdict: --project needs a project file",
       {"d.txt"}},
      {{"sort", "d.txt", "--", "-s.txt"}, 0, "", {"-s.txt", "d.txt"}},
      {{"sort", "--", "d.txt", "--"}, 0, "", {"--", "d.txt"}},
      {{"export", "d.txt", "e.po", "--encoding", "936"}, 0, "", {"d.txt", "e.po"}},
  };
  for (const auto& c : kCases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    SCOPED_TRACE(shown);
    // A new folder for each case, since the successful ones leave files that would spoil the next
    // listing.
    TempDir dir;
    WriteFile(dir / "d.txt", TxtFile({{"a", "A", ""}}, kFixedHeaderTime));
    const RunResult r = RunHmrdict(c.args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << Shown(r);
    // Where standard error has no line end, find gives npos and substr takes the whole text. A
    // silent run thus compares as "", and a message without a line end is still compared in full.
    EXPECT_EQ(r.err.substr(0, r.err.find(testing_support::kEol)), c.err);
    EXPECT_EQ(ListFilesRecursive(dir.path()), c.files);
  }
}

TEST(Hmrdict, HelpAndVersionAsHmrtextGivesThem) {
  for (const char* word : {"help", "--help", "-h"}) {
    const RunResult help = RunHmrdict({word});
    EXPECT_EQ(help.exitCode, 0) << word;
    EXPECT_EQ(help.out.rfind("Usage: hmrdict", 0), 0u) << word;
    EXPECT_EQ(help.err, "") << word;
  }
  const RunResult version = RunHmrdict({"--version"});
  const RunResult hmrtext = testing_support::RunHmrtextInProcess({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.err, "");
  // Asserted, not just expected, since substr(8) below drops the 8 bytes of "hmrtext " and would
  // throw on a shorter text. What remains, line end included, must be the same for both programs.
  ASSERT_EQ(hmrtext.out.rfind("hmrtext ", 0), 0u);
  EXPECT_EQ(version.out, "hmrdict " + hmrtext.out.substr(8));
}

// ---- sort ----------------------------------------------------------------------------------

// Entries in file order, out of ENG order, with repeated ENG texts whose order must be kept.
const std::vector<TxtEntry> kUnsorted = {
    {"mango", "M1", "first mango"},  {"apple", "\xC6\xBB\xB9\xFB", "a"},
    {"\xB0\xA1", "gbk", ""},         {"Zebra", "", "capital sorts first"},
    {"mango", "M2", "second mango"}, {"app", "", "prefix sorts first"},
    {"line\r\nbreak", "x\r\n", ""},  {"", "", "empty"},
    {"mango", "M3", "third mango"},  {"banana", "B", ""},
};

// The order that sort must produce, built with the dictionary's own CompareKeys. A stable sort is
// needed: entries with equal ENG texts keep their file order, so "mango" stays M1, M2, M3. The
// entries are taken by value, which leaves the caller's list as it was.
std::vector<TxtEntry> StableSorted(std::vector<TxtEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const TxtEntry& a, const TxtEntry& b) {
    return CompareKeys(a.eng.c_str(), b.eng.c_str()) == KeyOrder::kBefore;
  });
  return entries;
}

// The output is compared byte for byte, which works only because the header time written by the
// run is kFixedHeaderTime as well.
TEST(HmrdictSort, WritesAFreshSortedDictionary) {
  TempDir dir;
  WriteFile(dir / "in.txt", TxtFile(kUnsorted, kFixedHeaderTime));
  // An output that already exists is replaced, not appended to as an extraction would do.
  WriteFile(dir / "out.txt", "old content that must go\r\n");
  const RunResult r = RunHmrdict({"sort", "in.txt", "out.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::vector<TxtEntry> sorted = StableSorted(kUnsorted);
  // These two fix the order itself, so that the test does not rest on CompareKeys alone. Sorted,
  // the list runs "", "Zebra", "app", "apple", "banana", "line\r\nbreak", then the three "mango".
  // Index 6 is the first "mango" only if the text beginning with byte B0 sorts behind the ASCII
  // ones, that is, if bytes compare as unsigned.
  ASSERT_EQ(sorted[0].eng, "");
  ASSERT_EQ(sorted[6].remark, "first mango");
  // One header, the records renumbered in their new order, one trailer.
  EXPECT_EQ(ReadFile(dir / "out.txt"), TxtFile(sorted, kFixedHeaderTime));
  EXPECT_EQ(ReadFile(dir / "in.txt"), TxtFile(kUnsorted, kFixedHeaderTime)) << "input unchanged";
  EXPECT_EQ(ListFilesRecursive(dir.path()), (std::vector<std::string>{"in.txt", "out.txt"}))
      << "no temporary file left";
}

TEST(HmrdictSort, InPlaceAndFromSeveralSaves) {
  TempDir dir;
  // The split puts M1 and M2 into the first save and M3 into the second, so the order of equal
  // texts must hold across saves too.
  const std::vector<TxtEntry> first(kUnsorted.begin(), kUnsorted.begin() + 5);
  const std::vector<TxtEntry> second(kUnsorted.begin() + 5, kUnsorted.end());
  WriteFile(dir / "d.txt",
            TxtFile(first, kFixedHeaderTime) + TxtFile(second, "2026-01-01 12:00:00"));
  // Input and output are the same path, so the whole input must be read before the file is
  // replaced. The two headers become one, with the time of this run and not that of either save.
  const RunResult r = RunHmrdict({"sort", dir / "d.txt", dir / "d.txt"});
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(ReadFile(dir / "d.txt"), TxtFile(StableSorted(kUnsorted), kFixedHeaderTime));
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"d.txt"});
}

TEST(HmrdictSort, LookupsFindEveryEntryAfterSorting) {
  std::vector<TxtEntry> entries;
  for (int i = 0; i < 500; ++i) {
    const std::string key = "line " + std::to_string(i * 7919 % 1009);
    entries.push_back({key, "chi " + key, ""});
  }
  TempDir dir;
  WriteFile(dir / "raw.txt", TxtFile(entries, kFixedHeaderTime));

  HMRStringDict raw;
  ASSERT_EQ(raw.LoadFromTXTFileA((dir / "raw.txt").c_str()), entries.size());
  int missed = 0;
  // Each failed lookup adds 1. The count shows that FindItem depends on the order of the records;
  // without it, the lookups after sorting would pass even if sort changed nothing.
  for (const TxtEntry& e : entries) missed += raw.FindItem(e.eng.c_str()) == nullptr;
  EXPECT_GT(missed, 100) << "file order loses most lookups";

  const RunResult r = RunHmrdict({"sort", dir / "raw.txt", dir / "sorted.txt"});
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  HMRStringDict sorted;
  ASSERT_EQ(sorted.LoadFromTXTFileA((dir / "sorted.txt").c_str()), entries.size());
  for (const TxtEntry& e : entries) {
    // The blanks put around the key check that a lookup drops the outer blanks of the text it is
    // given.
    const DictItem* item = sorted.FindItem(("  " + e.eng + " ").c_str());
    ASSERT_NE(item, nullptr) << e.eng;
    // Built from pointer and length, so the stored chiLength is tested along with the text.
    EXPECT_EQ(std::string(item->chi, item->chiLength), e.chi);
  }
}

TEST(HmrdictSort, RefusedInputsWriteNothing) {
  TempDir dir;
  // A whole record followed by one that stops after its ENG text. The file must be refused as a
  // whole; writing just the good record would silently lose the other.
  const Bytes incomplete =
      TxtBody({{"b", "", ""}}) + B("\r\ntarnu_res_No.1\r\ntarnu_res_ENG_Start\r\na\r\n");
  WriteFile(dir / "incomplete.txt", incomplete);
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / "norecords.txt", "just some text\r\n");
  WriteFile(dir / "out.txt", "keep me");
  struct Case {
    const char* in;
    const char* message;
  };
  const Case cases[] = {
      {"missing.txt", "cannot read"},
      {"incomplete.txt", "missing section marker"},
      {"empty.txt", "no dictionary records"},
      {"norecords.txt", "no dictionary records"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunHmrdict({"sort", dir / c.in, dir / "out.txt"});
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    EXPECT_TRUE(Contains(r.err, c.message)) << Shown(r);
    // The output is touched only after the input has been read and accepted, so a refusal leaves
    // the old file as it was.
    EXPECT_EQ(ReadFile(dir / "out.txt"), "keep me");
  }
  // Here the input is good and the writing fails, because the output's folder does not exist.
  WriteFile(dir / "good.txt", TxtBody({{"a", "", ""}}));
  const RunResult r = RunHmrdict({"sort", dir / "good.txt", dir / "no/such/folder/out.txt"});
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  // The system's reason follows the path.
  EXPECT_TRUE(Contains(r.err, "cannot write " + dir / "no/such/folder/out.txt" + ": ")) << Shown(r);
  // Neither the refused inputs nor the failed write may leave a partial or temporary file.
  EXPECT_EQ(ListFilesRecursive(dir.path()),
            (std::vector<std::string>{"empty.txt", "good.txt", "incomplete.txt", "norecords.txt",
                                      "out.txt"}));
}

// ---- check ---------------------------------------------------------------------------------

TEST(HmrdictCheck, CleanDictionary) {
  TempDir dir;
  WriteFile(dir / "d.txt",
            TxtFile({{"apple", "\xC6\xBB\xB9\xFB", ""}, {"pear", "", ""}, {"pear", "", "again"}},
                    kFixedHeaderTime));
  const RunResult r = RunHmrdict({"check", "d.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(r.out,
            Lines("d.txt: 3 entries, 1 translated (non-empty CHI), 2 not translated.\n"
                  "Note: injection replaces a game string found in the dictionary even when its "
                  "CHI text is empty, which blanks that string. Remove entries you do not "
                  "translate.\n"
                  "No problems found: every entry can be found by the injection commands.\n"));
  EXPECT_EQ(r.err, "");
}

// Each case lists parts that the report must hold in this order; text between them is not checked.
// Record numbers in the report count from 0 in file order.
TEST(HmrdictCheck, EachProblem) {
  struct Case {
    const char* name;
    Bytes file;
    int exitCode;
    std::vector<std::string> lines;  // parts of the report, in order
  };
  // Two dictionaries in one file with a zero byte between them: the reading ends there.
  const Bytes first = TxtBody({{"a", "A", ""}});
  // B keeps the zero byte, where a plain C string would end at it. The byte stands right behind
  // the first dictionary, so its offset is first.size().
  const Bytes second = B("\0") + TxtBody({{"b", "B", ""}, {"c", "C", ""}});
  // Large enough for any 64-bit offset: 22 characters of text, 20 digits, 4 for " (0x", 16 hex
  // digits, the bracket and the ending zero make 64.
  char zeroAt[64];
  std::snprintf(zeroAt, sizeof zeroAt, "a zero byte at offset %zu (0x%zX)", first.size(),
                first.size());
  // In "out of order" the texts run a, c, b, d, 0: the pairs c-b and d-0 are wrong, hence 2 of 4,
  // and the first is record 2 behind record 1. In the case of equal texts, "same" conflicts, while
  // "twice" does not, since its CHI texts agree; "other" behind "same" also breaks the order,
  // which makes 2 problems.
  const std::vector<Case> cases = {
      {"a zero byte hides the records behind it",
       first + second,
       1,
       {"1 entry, 1 translated",
        "Problem: " + std::string(zeroAt) +
            " ends the reading of the file there: hmrtext and hmrdict do not read the 2 records "
            "behind it. Remove the zero byte.",
        "1 problem found."}},
      {"out of order",
       TxtBody({{"a", "A", ""}, {"c", "C", ""}, {"b", "B", ""}, {"d", "", ""}, {"0", "", ""}}),
       1,
       {"5 entries, 3 translated (non-empty CHI), 2 not translated.",
        "Problem: records are out of order",
        "First: record 00000002 \"b\" comes after record 00000001 \"c\". 2 of 4 neighbouring "
        "pairs are out of order. Run \"hmrdict sort\"",
        "1 problem found."}},
      {"blanks",
       TxtBody({{"  ", "", ""}, {" lead", "", ""}, {"ok", "", ""}, {"trail ", "", ""}}),
       1,
       {"Problem: 3 ENG texts begin or end with a blank; no lookup ever finds them",
        "  record 00000000: \"  \"\n  record 00000001: \" lead\"\n"
        "  record 00000003: \"trail \"\n",
        "1 problem found."}},
      {"equal ENG texts with different CHI texts, also when apart",
       TxtBody({{"same", "one", ""},
                {"other", "x", ""},
                {"same", "two", ""},
                {"twice", "t", ""},
                {"twice", "t", ""}}),
       1,
       {"Problem: records are out of order",
        "Problem: 1 ENG text appears more than once with different CHI texts; a lookup finds "
        "any one of them:\n  \"same\" (first at record 00000000)\n",
        "2 problems found."}},
      {"an untranslated copy differs too",
       TxtBody({{"same", "one", ""}, {"same", "", ""}}),
       1,
       {"2 entries, 1 translated", "\"same\" (first at record 00000000)"}},
      {"incomplete record",
       TxtBody({{"a", "", ""}}) + B("\r\ntarnu_res_No.1\r\ntarnu_res_ENG_Start\r\nb\r\n"),
       1,
       {"Problem: a record has a missing section marker."}},
      {"no records",
       B("nothing here\r\n"),
       1,
       {"0 entries", "Problem: the file holds no dictionary records"}},
      {"empty file", "", 1, {"Problem: the file holds no dictionary records"}},
      {"texts shown escaped",
       TxtBody({{"z\r\n", "", ""}, {"a\"\\\t\x01 ", "", ""}}),
       1,
       {"record 00000001 \"a\\\"\\\\\\t\\x01 \" comes after record 00000000 \"z\\r\\n\"",
        "record 00000001: \"a\\\"\\\\\\t\\x01 \""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "d.txt", c.file);
    const RunResult r = RunHmrdict({"check", dir / "d.txt"});
    EXPECT_EQ(r.exitCode, c.exitCode) << Shown(r);
    // The search goes on behind the last part found, so parts in the wrong order fail as well.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = r.out.find(Lines(line), at);
      EXPECT_NE(found, Bytes::npos) << "missing: " << line << "\n" << Shown(r);
      // Moved only on a hit: adding to npos would wrap round to a small offset. After a missing
      // part, the next ones are still searched from the last good place.
      if (found != Bytes::npos) at = found + Lines(line).size();
    }
    EXPECT_EQ(ReadFile(dir / "d.txt"), c.file) << "check changes nothing";
  }
}

TEST(HmrdictCheck, LongListsAreCut) {
  std::vector<TxtEntry> entries;
  // Numbers from 10 to 21 all have two digits, so the records are in order and the blanks are the
  // only problem. Ten are listed, the last being record 9, " blank19"; the other 2 are only
  // counted.
  for (int i = 0; i < 12; ++i) entries.push_back({" blank" + std::to_string(10 + i), "", ""});
  TempDir dir;
  WriteFile(dir / "d.txt", TxtBody(entries));
  const RunResult r = RunHmrdict({"check", dir / "d.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, Lines("  record 00000009: \" blank19\"\n  ... and 2 more\n")))
      << Shown(r);
}

TEST(HmrdictCheck, UnreadableFiles) {
  TempDir dir;
  const std::string big = dir / "big.txt";
  WriteFile(big, TxtBody({{"a", "", ""}}));
  // Makes the file one byte larger than the limit, without writing all that data. It still begins
  // with a good record, so it is the size that has to get it refused. The braces make the compiler
  // reject a limit that off_t cannot hold.
  ASSERT_EQ(::truncate(big.c_str(), off_t{kDictFileLimit} + 1), 0);
  std::filesystem::create_directory(dir / "folder.txt");
  for (const std::string name : {"missing.txt", "big.txt", "folder.txt"}) {
    const RunResult r = RunHmrdict({"check", dir / name});
    EXPECT_EQ(r.exitCode, 1) << name << "\n" << Shown(r);  // as hmrtext for a file it cannot read
    // No report is begun for a file that cannot be read; only standard error speaks, and it names
    // the file.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, name)) << Shown(r);
  }
}

// ---- to-bin and from-bin -------------------------------------------------------------------

TEST(HmrdictBinary, LayoutOfTheBinaryForm) {
  TempDir dir;
  WriteFile(dir / "d.txt", TxtBody({{"ab", "\xC4\xE3", ""}, {"c", "", "note"}}));
  const RunResult r = RunHmrdict({"to-bin", "d.txt", "d.bin"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  // Numbers are 4 bytes, lowest byte first. After tag and count, each entry takes 24 bytes: the
  // offsets of ENG, CHI and remark, then their lengths. Offsets count from the start of the texts
  // behind the table, and lengths leave out the ending zero. Entry 0 puts "ab" at 0, its CHI at 3
  // and its empty remark at 6, using 7 bytes; entry 1 therefore starts at 7, with its empty CHI at
  // 9 and "note" at 10.
  const Bytes expected =
      B("\x01\0\0\0"  // tag
        "\x02\0\0\0"  // count
        "\x00\0\0\0"
        "\x03\0\0\0"
        "\x06\0\0\0"  // entry 0: offsets
        "\x02\0\0\0"
        "\x02\0\0\0"
        "\x00\0\0\0"  //          lengths
        "\x07\0\0\0"
        "\x09\0\0\0"
        "\x0A\0\0\0"  // entry 1: offsets
        "\x01\0\0\0"
        "\x00\0\0\0"
        "\x04\0\0\0"        //          lengths
        "ab\0\xC4\xE3\0\0"  // texts of entry 0
        "c\0\0note\0");     // texts of entry 1
  EXPECT_EQ(ReadFile(dir / "d.bin"), expected) << testing_support::Hex(ReadFile(dir / "d.bin"));
}

TEST(HmrdictBinary, RoundTripGivesTheSameBody) {
  // Texts that are easily damaged on the way: empty ones, line ends inside and at the end, outer
  // blanks, and bytes that are no valid characters.
  const std::vector<TxtEntry> entries = {
      {"", "", ""},
      {"apple", "\xC6\xBB\xB9\xFB", "file.bin 00001234h"},
      {"crlf\r\ninside", "\r\n", "ends\r\n"},
      {"zebra", "  blanks  ", "\xFF\xFE"},
  };
  TempDir dir;
  // A header time other than the run's: the binary form does not carry it, so from-bin writes a
  // new header and only the bodies can be equal.
  const Bytes original = TxtFile(entries, "2025-01-01 09:00:00");
  WriteFile(dir / "d.txt", original);
  RunResult r = RunHmrdict({"to-bin", dir / "d.txt", dir / "d.bin"});
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  WriteFile(dir / "back.txt", "old");
  r = RunHmrdict({"from-bin", dir / "d.bin", dir / "back.txt"});
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  const Bytes back = ReadFile(dir / "back.txt");
  EXPECT_EQ(StripTxtHeader(back), StripTxtHeader(original));
  EXPECT_EQ(back, TxtFile(entries, kFixedHeaderTime));
}

TEST(HmrdictBinary, EmptyAndRefusedFiles) {
  TempDir dir;
  // Tag and count alone, 8 bytes, are a complete binary dictionary of no entries. It gives a text
  // file without records, which sort, by contrast, refuses as input.
  WriteFile(dir / "empty.bin", Le32(1) + Le32(0));
  RunResult r = RunHmrdict({"from-bin", dir / "empty.bin", dir / "empty.txt"});
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(ReadFile(dir / "empty.txt"), TxtFile({}, kFixedHeaderTime));

  // The first file has another tag than 1. The second announces one entry, whose offsets and
  // lengths need 24 bytes, but only 23 follow.
  WriteFile(dir / "bad.bin", Le32(2) + Le32(0));
  WriteFile(dir / "short.bin", Le32(1) + Le32(1) + Bytes(23, '\0'));
  WriteFile(dir / "out.txt", "keep");
  for (const char* in : {"bad.bin", "short.bin"}) {
    r = RunHmrdict({"from-bin", dir / in, dir / "out.txt"});
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    EXPECT_TRUE(Contains(r.err, "not a binary dictionary")) << Shown(r);
  }
  r = RunHmrdict({"from-bin", dir / "missing.bin", dir / "out.txt"});
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_TRUE(Contains(r.err, "cannot read")) << Shown(r);
  r = RunHmrdict({"to-bin", dir / "missing.txt", dir / "out.txt"});
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  // Checked once for all the refused runs above, as the file is not written again between them.
  EXPECT_EQ(ReadFile(dir / "out.txt"), "keep");
  // Trying to read a missing input must not create it.
  EXPECT_FALSE(FileExists(dir / "missing.txt"));
}

}  // namespace
