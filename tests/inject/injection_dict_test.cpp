// What an injection makes of the dictionary it is given, through the cores on files: an unsorted
// dictionary is sorted in memory, with a warning.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dict/string_dict.h"
#include "fileio/outcome.h"
#include "formats/offsets/offset_inject.h"
#include "formats/stcm/stcm_inject.h"
#include "inject/inject_result.h"
#include "inject/inject_test_helpers.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

using inject_test::ScriptEntry;

// A dictionary as "hmrdict merge" writes it, in file order, not sorted: Shield twice (the first
// translation is the one to use) and Sword's record damaged (its CHI end marker deleted, so its
// translation swallowed the record after it).
Bytes UnsortedDictionary() {
  Bytes txt = TxtFile({{"Torch", "Lamp", ""},
                       {"Shield", "Guard", ""},
                       {"Shield", "Targe", ""},
                       {"Sword", "Blade", ""},
                       {"Zinc", "Tin", ""}},
                      kFixedHeaderTime);
  const Bytes chiEnd = "tarnu_res_CHI_End\r\n";
  txt.erase(txt.find(chiEnd, txt.find("Blade")), chiEnd.size());
  return txt;
}

TEST(InjectionDictionary, AnUnsortedOneIsSortedInMemoryWithAWarning) {
  const struct {
    const char* name;
    Bytes game;
    Bytes output;
    bool script;
  } cases[] = {
      {"packed strings (the run of 6, 8 and 11)", B("Shield\0Sword\0Torch\0"),
       B("Guard\0\0Sword\0Lamp\0\0"), false},
      {"script (12)", "STCM" + ScriptEntry("Shield") + ScriptEntry("Sword") + ScriptEntry("Torch"),
       "STCM" + ScriptEntry("Guard") + ScriptEntry("Sword") + ScriptEntry("Lamp"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "game.bin", c.game);
    WriteFile(dir / "d.txt", UnsortedDictionary());
    const std::string game = dir / "game.bin";
    const std::string txt = dir / "d.txt";
    const std::string out = dir / "out.bin";
    CollectingReporter report;
    uint32_t translated = 0;
    if (c.script) {
      translated = InjectStcmText(game.c_str(), txt.c_str(), out.c_str(), report).counts.translated;
    } else {
      translated = InjectPackedText(game.c_str(), 0, 0x100, txt.c_str(), out.c_str(), false, report)
                       .counts.translated;
    }
    EXPECT_EQ(Hex(ReadFile(out)), Hex(c.output));
    EXPECT_EQ(translated, 2u);
    EXPECT_EQ(report.Failures(), 0u);
    ASSERT_EQ(report.problems.size(), 2u);
    const Problem& order = report.problems[0];
    EXPECT_EQ(order.severity, Problem::Severity::kWarning);
    EXPECT_EQ(order.path, txt);
    EXPECT_EQ(order.reason,
              "its records are not sorted by their ENG texts, as injection needs them: sorted in "
              "memory for this run (of equal ENG texts the first in the file is used); sort the "
              "file with \"hmrdict sort\"");
    // The damaged record is named by its number in the file, not its place after the sort.
    EXPECT_EQ(report.problems[1].reason.rfind("record 00000003 not used", 0), 0u)
        << report.problems[1].reason;
  }
}

// A file whose editor turned some CR LF into LF: the loader would read only part of its records.
// The injection is refused, naming the first such line; nothing is written.
TEST(InjectionDictionary, AMarkerLineEndingInLfAloneIsRefused) {
  TempDir dir;
  WriteFile(dir / "game.bin", B("Shield\0Sword\0"));
  Bytes txt = TxtFile({{"Shield", "Guard", ""}, {"Sword", "Blade", ""}}, kFixedHeaderTime);
  // Line 17: the second record's ENG start marker (3 header lines, 11 for the first record, an
  // empty line, its mark).
  const size_t second = txt.find("tarnu_res_ENG_Start", txt.find("tarnu_res_No.00000001"));
  txt.erase(second + std::strlen("tarnu_res_ENG_Start"), 1);
  WriteFile(dir / "d.txt", txt);
  WriteFile(dir / "out.bin", "keep");
  const std::string game = dir / "game.bin";
  const std::string dictPath = dir / "d.txt";
  const std::string out = dir / "out.bin";
  CollectingReporter report;
  const InjectResult result =
      InjectPackedText(game.c_str(), 0, 0x100, dictPath.c_str(), out.c_str(), false, report);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(ReadFile(out), "keep");
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].severity, Problem::Severity::kFailure);
  EXPECT_EQ(report.problems[0].reason,
            "line 17 is a marker line that ends in LF alone, not CR LF (an editor changed the "
            "line breaks), so records around it are not read; run \"hmrdict check\" on it, and "
            "save it with CR LF line breaks");
}

// The Notepad case: a translation saved as UTF-8 reaches the game as bytes it shows garbled.
TEST(InjectionDictionary, TranslationsThatLookLikeUtf8AreCountedAndTheFirstNamed) {
  const struct {
    const char* name;
    Bytes chi;
    bool utf8;
  } texts[] = {
      {"Chinese in UTF-8", "\xE5\x85\x89", true},
      {"a four-byte character among ASCII", "A\xF0\x9F\x98\x80 b", true},
      {"Chinese in GBK", "\xB9\xE2\xC1\xC1", false},
      {"GBK that starts like UTF-8", "\xE5\x85\x41", false},
      {"two-byte characters only (also GBK)", "\xC3\xA9t\xC3\xA9", false},
      {"ASCII", "plain", false},
      {"an overlong form", "\xE0\x80\x80", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"cut off", "ab\xE5\x85", false},
  };
  for (const auto& t : texts) {
    Bytes chi = t.chi;
    const DictItem item{nullptr, chi.data(),         nullptr, 0, static_cast<uint32_t>(chi.size()),
                        0,       kMarkerLinesUnknown};
    EXPECT_EQ(LooksLikeUtf8(item), t.utf8) << t.name;
  }

  // Records 0 and 2 are UTF-8, Sword's twice in the game: counted once.
  const Bytes lamp = "\xE7\x81\xAF", shield = "\xB6\xDC", sword = "\xE5\x89\x91";
  const struct {
    const char* name;
    Bytes game;
    bool script;
  } cases[] = {
      {"packed strings", B("Lamp\0Shield\0Sword\0Sword\0"), false},
      {"script", "STCM" + ScriptEntry("Lamp") + ScriptEntry("Sword") + ScriptEntry("Sword"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "game.bin", c.game);
    WriteFile(dir / "d.txt",
              TxtFile({{"Lamp", lamp, ""}, {"Shield", shield, ""}, {"Sword", sword, ""}},
                      kFixedHeaderTime));
    const std::string game = dir / "game.bin";
    const std::string txt = dir / "d.txt";
    const std::string out = dir / "out.bin";
    CollectingReporter report;
    if (c.script) {
      InjectStcmText(game.c_str(), txt.c_str(), out.c_str(), report);
    } else {
      InjectPackedText(game.c_str(), 0, 0x100, txt.c_str(), out.c_str(), false, report);
    }
    EXPECT_NE(ReadFile(out).find(sword), Bytes::npos) << "written all the same";
    EXPECT_EQ(report.Failures(), 0u);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].severity, Problem::Severity::kWarning);
    EXPECT_EQ(report.problems[0].reason.rfind(
                  "2 translations written look like UTF-8 text (the first: record 00000000), "
                  "which the game shows garbled",
                  0),
              0u)
        << report.problems[0].reason;
  }
}

}  // namespace
