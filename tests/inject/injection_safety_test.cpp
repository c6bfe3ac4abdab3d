// What an injection refuses or warns about before it trusts its inputs: an output that is the
// dictionary itself, a dictionary too large to load, a zero byte that hides records, and for
// command 12 a script that another program writes while it is read twice, or one that is no file.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "fileio/outcome.h"
#include "fileio/replacement_file.h"
#include "formats/offsets/offset_inject.h"
#include "formats/records/record_inject.h"
#include "formats/stcm/stcm_inject.h"
#include "inject/inject_result.h"
#include "inject/inject_test_helpers.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

using inject_test::ScriptEntry;

// A command as a table row: `run` hides the commands' differing parameter lists behind one
// signature, so a single test body can put each of them through the same checks. It reduces each
// result to its `written` flag.
struct Injection {
  const char* name;
  Bytes game;
  std::function<bool(const std::string& game, const std::string& dict, const std::string& out,
                     Reporter& report)>
      run;  // true when the output was written
};

// The game bytes fit the fixed numbers in the lambdas beside them: "Sword" with three zeros is 8
// bytes, the 8 given to InjectStrideText, and "Sword" with one zero is 6, the end of the range
// given to InjectPackedText. Change a text and its number together.
std::vector<Injection> EveryInjection() {
  return {
      {"slots (6)", B("Sword\0\0\0"),
       [](auto& game, auto& dict, auto& out, Reporter& report) {
         return InjectStrideText(game.c_str(), 8, 0, dict.c_str(), out.c_str(), report).written;
       }},
      {"packed strings (8)", B("Sword\0"),
       [](auto& game, auto& dict, auto& out, Reporter& report) {
         return InjectPackedText(game.c_str(), 0, 6, dict.c_str(), out.c_str(), false, report)
             .written;
       }},
      {"record table (11)", Bytes(),
       [](auto& game, auto& dict, auto& out, Reporter& report) {
         // The game file of this row is empty. The test below expects a single problem, the one
         // about the output, so an empty table must not be reported ahead of it.
         return InjectRecordText(game.c_str(), dict.c_str(), out.c_str(), report).written;
       }},
      {"script (12)", "STCM" + ScriptEntry("Sword"),
       [](auto& game, auto& dict, auto& out, Reporter& report) {
         return InjectStcmText(game.c_str(), dict.c_str(), out.c_str(), report).written;
       }},
  };
}

TEST(InjectionSafety, TheDictionaryIsNeverTheOutput) {
  const Bytes dict = TxtFile({{"Sword", "Blade", ""}}, kFixedHeaderTime);
  for (const Injection& injection : EveryInjection()) {
    // A fresh folder for each command, so that nothing one of them leaves behind can alter the
    // result of the next.
    TempDir dir;
    fs::create_directory(dir / "sub");
    WriteFile(dir / "game.bin", injection.game);
    WriteFile(dir / "d.txt", dict);
    // Neither spelling equals the dictionary's path as text, so comparing the two strings would
    // not find the clash. The folder "sub" has to exist, because POSIX systems resolve "sub/.."
    // through it.
    std::vector<std::string> spellings = {dir / "sub/../d.txt", dir / "./d.txt"};
#ifndef _WIN32
    fs::create_symlink(dir / "d.txt", dir / "link.txt");
    spellings.push_back(dir / "link.txt");
#endif
    for (const std::string& out : spellings) {
      SCOPED_TRACE(std::string(injection.name) + " into " + out);
      CollectingReporter report;
      EXPECT_FALSE(injection.run(dir / "game.bin", dir / "d.txt", out, report));
      EXPECT_EQ(ReadFile(dir / "d.txt"), dict) << "the dictionary was written over";
      // An assertion that ends the test, because the lines below index problems[0].
      ASSERT_EQ(report.problems.size(), 1u);
      EXPECT_EQ(report.Failures(), 1u);
      // The problem is filed under the output as the caller spelled it, while its reason names the
      // dictionary as that was passed.
      EXPECT_EQ(report.problems[0].path, out);
      EXPECT_EQ(report.problems[0].reason,
                "it is the dictionary '" + dir / "d.txt" +
                    "' itself, which the patched file would replace; name another output file. "
                    "Nothing was written");
    }
  }
}

// A large output begins as a copy of the game file while the dictionary loads: it ends with the
// patched bytes, over an older output and over the game file itself too, and a dictionary
// refused meanwhile leaves every file as it was and nothing beside them.
TEST(InjectionSafety, ALargeOutputBegunEarlyEndsPatchedOrNotAtAll) {
  // Each round adds 13 bytes to both buffers. "Blade" is as long as "Sword", so nothing moves and
  // the expected output is a plain replacement; "Shield" has no record and must come through
  // unchanged.
  Bytes game;
  Bytes patched;
  while (game.size() < EarlyWholeFile::kMinimumSize + 100) {
    game += B("Sword\0Shield\0");
    patched += B("Blade\0Shield\0");
  }
  const uint32_t size = static_cast<uint32_t>(game.size());
  for (const char* target : {"out.bin", "older output", "game.bin"}) {
    SCOPED_TRACE(target);
    TempDir dir;
    WriteFile(dir / "game.bin", game);
    WriteFile(dir / "dict.txt", TxtFile({{"Sword", "Blade", ""}}, kFixedHeaderTime));
    WriteFile(dir / "bad.txt", "no dictionary");
    // "older output" is a label, not a file name: it stands for out.bin with content already in
    // it. The other two targets are used as file names directly.
    const bool older = std::string(target) == "older output";
    const std::string out = dir / (older ? "out.bin" : target);
    if (older) WriteFile(out, "an older output");
    // For the plain out.bin case no such file exists yet, so this holds whatever ReadFile gives
    // then, and the comparison below is with that same value.
    const Bytes standing = ReadFile(out);
    // Listed before the refused run, so that a leftover temporary file shows up as a difference.
    const std::vector<std::string> files = ListFilesRecursive(dir.path());
    CollectingReporter refused;
    EXPECT_FALSE(InjectPackedText((dir / "game.bin").c_str(), 0, size, (dir / "bad.txt").c_str(),
                                  out.c_str(), false, refused)
                     .written);
    EXPECT_EQ(refused.Failures(), 1u);
    EXPECT_EQ(ListFilesRecursive(dir.path()), files);
    // Compared inside EXPECT_TRUE so that a failure does not print two very large buffers.
    EXPECT_TRUE(ReadFile(out) == standing);
    // The second run uses the same folder, which also shows that the refused one left nothing to
    // hinder it.
    CollectingReporter report;
    EXPECT_TRUE(InjectPackedText((dir / "game.bin").c_str(), 0, size, (dir / "dict.txt").c_str(),
                                 out.c_str(), false, report)
                    .written);
    EXPECT_EQ(report.problems.size(), 0u);
    EXPECT_TRUE(ReadFile(out) == patched);
    std::vector<std::string> written = {"bad.txt", "dict.txt", "game.bin", "out.bin"};
    // When the game file is itself the output there is no out.bin, which is the last name in the
    // list.
    if (out == dir / "game.bin") written.pop_back();
    EXPECT_EQ(ListFilesRecursive(dir.path()), written);
  }
}

TEST(InjectionSafety, AZeroByteThatHidesRecordsIsNamed) {
  // Two dictionaries in one file, the second's first byte zeroed: its records are not read.
  const Bytes first = TxtFile({{"Shield", "Guard", ""}}, kFixedHeaderTime);
  Bytes second = TxtFile({{"Sword", "Blade", ""}, {"Torch", "Lamp", ""}}, kFixedHeaderTime);
  // Only this one byte changes, so the two records after it remain whole in the file but out of
  // reach.
  second[0] = '\0';
  TempDir dir;
  WriteFile(dir / "game.bin", B("Sword\0"));
  WriteFile(dir / "d.txt", first + second);
  CollectingReporter report;
  const InjectResult result =
      InjectPackedText((dir / "game.bin").c_str(), 0, 6, (dir / "d.txt").c_str(),
                       (dir / "out.bin").c_str(), false, report);
  EXPECT_TRUE(result.written);
  // The one record that is read, "Shield", does not occur in the game. "Sword" does, but its
  // translation lies behind the zero byte. The output is still written, since the problem is only
  // a warning.
  EXPECT_EQ(result.counts.notFound, 1u);
  ASSERT_EQ(report.problems.size(), 1u);
  const Problem& zero = report.problems[0];
  EXPECT_EQ(zero.severity, Problem::Severity::kWarning);
  EXPECT_EQ(zero.offset, static_cast<int64_t>(first.size()));
  EXPECT_EQ(zero.reason,
            "a zero byte ends its reading there: the 2 records behind it are not read and their "
            "translations not used; run \"hmrdict check\" on it");
}

TEST(InjectionSafety, ADictionaryPastTheLoadLimitIsNamedAsTooLarge) {
  TempDir dir;
  WriteFile(dir / "game.bin", B("Sword\0"));
  WriteFile(dir / "d.txt", TxtFile({{"Sword", "Blade", ""}}, kFixedHeaderTime));
  // Growing the file sets its size without the test writing all those bytes. The limit is widened
  // before 1 is added, and the sum is the 200000001 in the message below.
  fs::resize_file(dir / "d.txt", uintmax_t{kDictFileLimit} + 1);
  CollectingReporter report;
  EXPECT_FALSE(InjectPackedText((dir / "game.bin").c_str(), 0, 6, (dir / "d.txt").c_str(),
                                (dir / "out.bin").c_str(), false, report)
                   .written);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].reason,
            "it is 200000001 bytes, more than the 200000000 that hmrtext loads; split it into "
            "several dictionaries");
}

// What the seam does between command 12's two reads of the script.
std::string changedScript;
// Kept at namespace scope with the path because the hook's lambda captures nothing and reads both
// from here. Set them before the injection runs.
Bytes changedTo;

TEST(InjectionSafety, AScriptChangedBetweenItsTwoReadsIsNotWritten) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so nothing below runs on Windows.
  GTEST_SKIP() << "the script is held open without write sharing: no other program can write it";
#endif
  TempDir dir;
  const Bytes script = "STCM" + ScriptEntry("Sword") + ScriptEntry("Torch");
  WriteFile(dir / "d.txt",
            TxtFile({{"Sword", "Blade", ""}, {"Torch", "Lamp", ""}}, kFixedHeaderTime));
  // The first case swaps two words of five letters, which keeps the size, so comparing sizes alone
  // would miss it. The second loses an entry.
  const struct {
    const char* name;
    Bytes changedTo;
  } cases[] = {
      {"rewritten in place, same size", "STCM" + ScriptEntry("Torch") + ScriptEntry("Sword")},
      {"cut shorter", "STCM" + ScriptEntry("Sword")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, because the hook of the case before has changed it.
    WriteFile(dir / "s.stcm", script);
    // Written an hour ago, so that the change has a later time even on a coarse clock.
    fs::last_write_time(dir / "s.stcm", fs::file_time_type::clock::now() - std::chrono::hours(1));
    changedScript = dir / "s.stcm";
    changedTo = c.changedTo;
    SetBetweenStcmReadsHook([] { WriteFile(changedScript, changedTo); });
    CollectingReporter report;
    const StcmInjectResult result = InjectStcmText(
        (dir / "s.stcm").c_str(), (dir / "d.txt").c_str(), (dir / "out.stcm").c_str(), report);
    // Taken out before the checks: the ASSERT below can leave the test early, and an installed
    // hook would then act in later tests.
    SetBetweenStcmReadsHook(nullptr);
    EXPECT_FALSE(result.written);
    EXPECT_FALSE(FileExists(dir / "out.stcm"));
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].kind, Problem::Kind::kRead);
    EXPECT_EQ(report.problems[0].reason,
              "it changed while it was read (another program wrote to it); nothing was written");
  }
}

#ifndef _WIN32
TEST(InjectionSafety, APipeIsNotTakenForAnEmptyFile) {
  TempDir dir;
  // Nothing ever opens this pipe for writing, so an ordinary blocking open for reading would wait
  // forever: if the check came too late, the test would hang rather than fail. Mode 0600 lets the
  // owner read it, so permissions are not the cause of the refusal.
  ASSERT_EQ(::mkfifo((dir / "s.stcm").c_str(), 0600), 0);
  WriteFile(dir / "d.txt", TxtFile({{"Sword", "Blade", ""}}, kFixedHeaderTime));
  CollectingReporter report;
  EXPECT_FALSE(InjectStcmText((dir / "s.stcm").c_str(), (dir / "d.txt").c_str(),
                              (dir / "out.stcm").c_str(), report)
                   .written);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].kind, Problem::Kind::kRead);
  EXPECT_EQ(report.problems[0].reason,
            "not a regular file (a pipe or a device); name the file itself");
}
#endif

}  // namespace
