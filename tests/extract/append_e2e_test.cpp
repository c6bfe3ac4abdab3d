// Extractions adding to a dictionary, mostly end to end through the built executable: two runs at
// once into one file, files that are not dictionaries, a file whose last append was cut off, the
// load limit, and a write that fails part way.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string>
#include <thread>
#include <vector>

#include "dict/string_dict.h"
#include "extract/extract_result.h"
#include "extract/extract_test_helpers.h"
#include "fileio/write_fault.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

std::string Shown(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

using extract_test::Script;

// Mode "ab" writes at the file's current end, also behind a hole made by truncate. The ASSERT
// leaves just this helper, not the test that called it.
void AppendFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Asks for the size without reading the content, which matters for the dictionaries of 200 MB
// below. A file that cannot be looked up counts as 0.
uint64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::vector<Bytes> Numbered(const std::string& prefix, int count) {
  std::vector<Bytes> texts;
  for (int i = 0; i < count; ++i) texts.push_back(prefix + " string " + std::to_string(i));
  return texts;
}

// What command 1 adds for these texts.
Bytes Extracted(const std::vector<Bytes>& texts) {
  // Each call gives a complete dictionary with its own header line, so appended runs can be
  // expected as plain concatenations.
  std::vector<TxtEntry> entries;
  for (const Bytes& text : texts) entries.push_back({text, "", ""});
  return TxtFile(entries, kFixedHeaderTime);
}

TEST(ExtractAppend, TwoRunsAtOnceKeepEveryEntryOfBoth) {
  TempDir dir;
  // Large enough that each run writes its dictionary in several pieces.
  const std::vector<Bytes> a = Numbered("first", 30000);
  const std::vector<Bytes> b = Numbered("second", 30000);
  WriteFile(dir / "a.stcm", Script(a));
  WriteFile(dir / "b.stcm", Script(b));
  const Bytes alone = TxtFile({{"earlier", "", ""}}, kFixedHeaderTime);
  // Whichever run comes first, its dictionary must stand whole before the other's begins. These
  // two byte strings are therefore the only results accepted.
  const Bytes ab = alone + Extracted(a) + Extracted(b);
  const Bytes ba = alone + Extracted(b) + Extracted(a);
  // How the two runs overlap is up to the scheduler, so one good round would prove little.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    WriteFile(dir / "d.txt", alone);
    // Each result is written by one thread and read after both joins, so it needs no lock.
    RunResult ra, rb;
    std::thread first([&] { ra = RunHmrtext({"1", dir / "a.stcm", dir / "d.txt"}); });
    std::thread second([&] { rb = RunHmrtext({"1", dir / "b.stcm", dir / "d.txt"}); });
    first.join();
    second.join();
    EXPECT_EQ(ra.exitCode, 0) << Shown(ra);
    EXPECT_EQ(rb.exitCode, 0) << Shown(rb);
    const Bytes result = ReadFile(dir / "d.txt");
    // Compared as a bool, so that a failure prints the sizes and not the whole of both
    // dictionaries.
    ASSERT_TRUE(result == ab || result == ba) << "the two dictionaries are mixed: " << result.size()
                                              << " bytes, " << ab.size() << " expected";
  }
}

TEST(ExtractAppend, AGameFileNamedAsTheDictionaryIsLeftUntouched) {
  TempDir dir;
  WriteFile(dir / "s.stcm", Script({"Hello"}));
  const Bytes game = B("\x00\x01\x02\x03STCM binary\xFF\xFE") + Bytes(2000, '\x05');
  const Bytes dict = Extracted({"Hello"});
  WriteFile(dir / "d.txt", dict);
  // Different commands that write a dictionary, each given the game file as its output. All must
  // refuse it in the same words.
  const std::vector<std::vector<std::string>> runs = {
      {"1", dir / "s.stcm", dir / "game.dat"},
      {"2", dir / "s.stcm", "4", "0", dir / "game.dat"},
      {"7", dir / "s.stcm", "0", "10", dir / "game.dat"},
      {"10", dir / "d.txt", dir / "game.dat"},  // the arguments swapped
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    // Written anew for each command, so that damage done by one cannot show up in the next one's
    // result.
    WriteFile(dir / "game.dat", game);
    const RunResult r = RunHmrtext(args);
    EXPECT_TRUE(ReadFile(dir / "game.dat") == game) << "the game file was changed";
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    // The whole of stderr is compared, so the refusal must be the only message.
    EXPECT_EQ(r.err, Lines("hmrtext: '" + dir / "game.dat" +
                           "': not a TXT dictionary (it does not begin with the dictionary header "
                           "line); nothing was added to it\n"))
        << Shown(r);
  }
}

TEST(ExtractAppend, ACutOffAppendIsRefusedUntilRepaired) {
  TempDir dir;
  const std::vector<Bytes> texts = Numbered("new", 50);
  WriteFile(dir / "s.stcm", Script(texts));
  const Bytes old = TxtFile({{"Start", "Begin", "menu"}}, kFixedHeaderTime);
  const Bytes added = Extracted(texts);
  // A run killed while appending leaves the first bytes of what it was adding.
  for (const size_t cut : {size_t{1}, size_t{80}, added.size() / 2, added.size() - 3}) {
    // The cuts run from a single byte to all but the last three, so both a barely begun and an
    // almost complete append must be recognised.
    SCOPED_TRACE(cut);
    const std::string path = dir / "d.txt";
    const Bytes damaged = old + added.substr(0, cut);
    WriteFile(path, damaged);
    // The extraction must refuse before it writes: a new dictionary behind the torn one would bury
    // the damage in the middle of the file.
    RunResult r = RunHmrtext({"1", dir / "s.stcm", path});
    EXPECT_TRUE(ReadFile(path) == damaged) << "the damaged dictionary was changed";
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    EXPECT_NE(r.err.find("run \"hmrdict repair\" on it"), Bytes::npos) << Shown(r);
    r = RunHmrdict({"check", path});
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    EXPECT_NE(r.out.find("the last dictionary added to it was cut off"), Bytes::npos) << Shown(r);

    r = RunHmrdict({"repair", path});
    EXPECT_EQ(r.exitCode, 0) << Shown(r);
    // Repair splits the file at the end of the last whole dictionary: the old part stays, and the
    // torn bytes go to the .cut file. Together the two still hold every byte of the damaged file.
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(ReadFile(path + ".cut"), added.substr(0, cut));
    // Removed so that the next cut does not meet the file left by this one.
    std::remove((path + ".cut").c_str());

    r = RunHmrtext({"1", dir / "s.stcm", path});
    EXPECT_EQ(r.exitCode, 0) << Shown(r);
    // After the repair the append gives the same bytes as if no run had been interrupted.
    EXPECT_EQ(ReadFile(path), old + added);
  }
}

TEST(ExtractAppend, ADictionaryPastTheLoadLimitIsWrittenWithAWarning) {
  TempDir dir;
  WriteFile(dir / "s.stcm", Script({"Hello"}));
  const Bytes added = Extracted({"Hello"});
  // A dictionary a few bytes below the limit, its middle a hole that takes no disk space.
  const Bytes empty = TxtFile({}, kFixedHeaderTime);
  const std::string path = dir / "d.txt";
  // The limit itself is still allowed. The first size ends at exactly 200000000 bytes after the
  // append and brings no warning; the second ends at 200000001 and does.
  for (const uint64_t before : {200000000 - added.size(), 200000001 - added.size()}) {
    SCOPED_TRACE(before);
    // The empty dictionary is 100 bytes long. Its first 75 are written, truncate stretches the
    // file with zeros to 25 below the wanted size, and its last 25 go behind the hole. The file so
    // begins and ends as a whole dictionary does, and the append accepts it.
    WriteFile(path, empty.substr(0, 75));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(before - 25)), 0);
    AppendFile(path, empty.substr(75));
    const RunResult r = RunHmrtext({"1", dir / "s.stcm", path});
    EXPECT_EQ(r.exitCode, 0) << Shown(r);
    EXPECT_EQ(FileSize(path), before + added.size());
    const Bytes summary =
        Lines("hmrtext: 1 entry from '" + dir / "s.stcm" + "' added to '" + path + "'\n");
    if (before + added.size() <= 200000000) {
      EXPECT_EQ(r.err, summary) << Shown(r);
    } else {
      // The warning comes before the summary, and the run still exits with 0, since the entry has
      // been written.
      EXPECT_EQ(r.err, "hmrtext: '" + path +
                           "': now 200000001 bytes, more than the 200000000 that hmrtext and "
                           "hmrdict load, so neither will load it; extract file by file into "
                           "several dictionaries instead" +
                           kEol + summary)
          << Shown(r);
    }
  }
}

TEST(ExtractAppend, AFailedWriteIsReportedAndCutBack) {
  TempDir dir;
  const std::string path = dir / "d.txt";
  const Bytes old = Extracted({"Hello"});
  WriteFile(path, old);
  HMRStringDict dict;
  for (int i = 0; i < 1000; ++i) {
    dict.AppendItem(HMRStringDict::kAtEnd);
    dict.SetENG(HMRStringDict::kAtEnd, "A string of the game");
  }
  CollectingReporter report;
  ExtractResult result;
  {
    WriteFault fault(5000);
    result = SaveExtracted(dict, path.c_str(), report);
  }
  EXPECT_FALSE(result.saved);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].kind, Problem::Kind::kWrite);
  EXPECT_EQ(report.problems[0].reason,
            Printed("No space left on device; it was cut back and is as it was"));
  EXPECT_TRUE(ReadFile(path) == old);
}

#ifndef _WIN32
// A dictionary whose folder the system refuses to make (under /sys even root may not) is named
// with the system's reason, not with the missing folder's "No such file or directory".
TEST(ExtractAppend, AFolderThatCannotBeMadeIsReportedWithTheSystemsReason) {
  const char probe[] = "/sys/hmrtext-probe";
  if (::mkdir(probe, 0777) == 0) ::rmdir(probe);
  if (errno == 0 || errno == ENOENT || errno == EEXIST) GTEST_SKIP() << "no folder is refused";
  const std::string refused = std::strerror(errno);
  HMRStringDict dict;
  dict.AppendItem(HMRStringDict::kAtEnd);
  dict.SetENG(HMRStringDict::kAtEnd, "A string of the game");
  CollectingReporter report;
  const ExtractResult result = SaveExtracted(dict, "/sys/hmrtext-probe/a/d.txt", report);
  EXPECT_FALSE(result.saved);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].kind, Problem::Kind::kWrite);
  EXPECT_EQ(report.problems[0].reason, refused);
}
#endif

}  // namespace

namespace {

// An injection run while an extraction adds to its dictionary reads the dictionary as it was
// before the append or after it, never half of it: the first and the last text of the appended
// dictionary are found together or not at all.
TEST(ExtractAppend, AnInjectionReadsAnAppendWhollyOrNotAtAll) {
  TempDir dir;
  // The 30000 texts in between keep "first" and "last" far apart in the append, so a reader that
  // caught half of it would find the one without the other.
  std::vector<Bytes> texts = {"first"};
  for (const Bytes& text : Numbered("mid", 30000)) texts.push_back(text);
  texts.push_back("last");
  WriteFile(dir / "s.stcm", Script(texts));
  const Bytes game = B("first\0last\0");
  WriteFile(dir / "game.bin", game);
  // Found with an empty translation: command 8 writes its terminating zero over each string.
  const Bytes blanked = B("\0irst\0\0ast\0");
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // Apple does not occur in the game file, so an injection that reads the dictionary before the
    // append changes nothing.
    WriteFile(dir / "d.txt", TxtFile({{"Apple", "X", ""}}, kFixedHeaderTime));
    RunResult extraction, injection;
    std::thread extract([&] { extraction = RunHmrtext({"1", dir / "s.stcm", dir / "d.txt"}); });
    std::thread inject([&] {
      injection = RunHmrtext({"8", dir / "game.bin", "0", "B", dir / "d.txt", dir / "out.bin", "0"},
                             dir.path());
    });
    extract.join();
    inject.join();
    // The output says something about the append only if both runs succeeded, so the test stops
    // here otherwise.
    ASSERT_EQ(extraction.exitCode, 0) << Shown(extraction);
    ASSERT_EQ(injection.exitCode, 0) << Shown(injection);
    const Bytes out = ReadFile(dir / "out.bin");
    EXPECT_TRUE(out == game || out == blanked) << "half the append was read: " << Hex(out);
  }
}

}  // namespace
