// The scan of files nobody has described: the project it writes, which the project reader and
// the file lister take as it stands.

#include "game/scan.h"

#include <gtest/gtest.h>

#include "exchange/text_codec.h"
#include "fixtures/package_writer.h"
#include "game/game_files.h"
#include "game/project.h"
#include "game/text_judge.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

class Held final : public Reporter {
 public:
  std::vector<Problem> problems;

 protected:
  void Emit(const Problem& problem) override { problems.push_back(problem); }
};

const Bytes kSlots = Bytes(16, '\xEE') + B("Sword\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0") +
                     B("Shield\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0") +
                     B("Potion of life\0\0\0\0\0\0\0\0\0\0") +
                     B("Old Key\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0");
const Bytes kScript = "STCM" + Be32(7) + Be32(1) + Be32(12) + B("New Game\0\0\0\0") + Be32(1) +
                      Be32(12) + B("Continue\0\0\0\0");

Bytes Noise(size_t size) {
  Bytes out;
  uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245 + 12345;
    out += static_cast<char>(x >> 24);
  }
  return out;
}

struct Scanned {
  ScanSummary summary;
  std::string project;
  std::vector<Problem> problems;
};

Scanned ScanOf(std::vector<std::string> inputs) {
  static const auto judge = EncodingJudge::Open("936");
  static const auto encoding = GameEncoding::Open("936");
  ScanRequest request;
  request.inputs = std::move(inputs);
  request.judge = judge.get();
  request.encoding = encoding.get();
  request.threads = 3;
  Scanned scanned;
  Held report;
  scanned.summary = ScanInputs(request, &scanned.project, report, nullptr);
  scanned.problems = report.problems;
  return scanned;
}

// The exact text for one file: the comments above the entry, the entry, the next best after it.
TEST(Scan, WritesAnEntryAFileTheNextBestCommentedOut) {
  TempDir dir;
  WriteFile(dir / "slots.bin", kSlots);
  const Scanned scanned = ScanOf({dir.path()});
  EXPECT_EQ(scanned.project,
            "# Where the text of these files seems to lie, as hmrtext scan found it. Check each "
            "entry\n"
            "# (the counts and sample texts above it) and keep what is right; a file's other\n"
            "# candidates follow its entry commented out.\n"
            "# Its paths are relative to the folder scanned: save it in that folder.\n"
            "encoding = \"936\"\n"
            "\n"
            "# slots.bin: slots: 5 strings (4 of them text), rooms 23 to 23 bytes, score 28, e.g. "
            "\"Sword\", \"Shield\"\n"
            "[[files]]\n"
            "kind = \"slots\"\n"
            "path = \"slots.bin\"\n"
            "stride = 0x18\n"
            "start = 0x10\n"
            "#\n"
            "# or packed: 4 strings (4 of them text), rooms 7 to 15 bytes, score 26, e.g. "
            "\"Sword\", \"Shield\"\n"
            "# [[files]]\n"
            "# kind = \"packed\"\n"
            "# path = \"slots.bin\"\n"
            "# start = 0x10\n"
            "# length = 0x60\n"
            "# align = true\n");
}

// A folder of loose files and a package: every file with a layout an entry, a member as a
// package entry, the rest a comment line; the reader lists exactly the files found, once each.
TEST(Scan, AFolderBecomesAProjectTheReaderTakes) {
  TempDir dir;
  WriteFile(dir / "data/names #1.bin", kSlots);
  WriteFile(dir / "data/noise.bin", Noise(5000));
  WriteFile(dir / "game.pak",
            fixtures::BuildPackage({fixtures::Deflated("scenario\\a.stcm", kScript),
                                    fixtures::Stored("bg\\b.bin", Noise(3000))}));
  const Scanned scanned = ScanOf({dir.path()});
  EXPECT_TRUE(scanned.problems.empty());
  EXPECT_EQ(scanned.summary.files, 4u);
  EXPECT_EQ(scanned.summary.filesFound, 2u);
  EXPECT_NE(scanned.project.find("\n# data/noise.bin: nothing found\n"), std::string::npos);
  EXPECT_NE(scanned.project.find("\n# game.pak/bg/b.bin: nothing found\n"), std::string::npos);

  Project project;
  std::string error;
  ASSERT_TRUE(ParseProject(scanned.project, &project, &error)) << error << scanned.project;
  ASSERT_EQ(project.entries.size(), 2u);
  EXPECT_EQ(project.entries[0].path, "data/names #1.bin");
  EXPECT_EQ(project.entries[0].Value("stride"), 0x18u);
  EXPECT_EQ(project.entries[1].package, "game.pak");
  EXPECT_EQ(project.entries[1].path, "scenario/a.stcm");
  EXPECT_STREQ(project.entries[1].layout->name, "script");
  Held report;
  std::vector<GameFile> files;
  ASSERT_TRUE(ListGameFiles(project, dir.path(), &files, report, &error)) << error;
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(files.size(), 2u);
}

TEST(Scan, FilesAsGivenAndTheOnesThatCannotBe) {
  TempDir dir;
  WriteFile(dir / "script.stcm", kScript);
  // One file given twice is one entry: a project may list a file once.
  const Scanned scanned =
      ScanOf({dir / "script.stcm", dir / "missing.bin", dir.path() + "/./script.stcm"});
  EXPECT_EQ(scanned.summary.files, 2u);
  EXPECT_EQ(scanned.summary.unreadable, 1u);
  ASSERT_EQ(scanned.problems.size(), 1u);
  EXPECT_EQ(scanned.problems[0].path, dir / "missing.bin");
  // An absolute path is no project path: the entry is there for the user to write it so.
  EXPECT_NE(scanned.project.find("# (left out: a project's paths lie below its folder"),
            std::string::npos);
  EXPECT_NE(scanned.project.find("\n# [[files]]\n# kind = \"script\"\n# path = \"" + dir.path() +
                                 "/script.stcm\"\n"),
            std::string::npos)
      << scanned.project;
  EXPECT_NE(scanned.project.find(dir.path() + "/missing.bin: could not be read\n"),
            std::string::npos);
}

// A Linux name in the game's code page is no UTF-8: a pattern stands for it, unless that pattern
// would list another file too.
TEST(Scan, NamesThatAreNoUtf8BecomePatterns) {
  SKIP_ON_WINDOWS("a Windows name is always characters");
  TempDir dir;
  WriteFile(dir / "a/\xC3\xFB.bin", kSlots);
  WriteFile(dir / "b/\xC3\xFB.bin", kSlots);
  WriteFile(dir / "b/x.bin", kScript);
  const Scanned scanned = ScanOf({dir.path()});
  Project project;
  std::string error;
  ASSERT_TRUE(ParseProject(scanned.project, &project, &error)) << error;
  ASSERT_EQ(project.entries.size(), 2u);
  EXPECT_EQ(project.entries[0].path, "a/*.bin");
  EXPECT_EQ(project.entries[1].path, "b/x.bin");
  EXPECT_NE(scanned.project.find("\n# b/\xE5\x90\x8D.bin: slots: "), std::string::npos);
  EXPECT_NE(scanned.project.find("# (left out: the pattern that stands for its name also matches "
                                 "'b/x.bin')\n# [[files]]\n"),
            std::string::npos)
      << scanned.project;
}

// Two members of one name: an entry would list both, and so would the other's.
TEST(Scan, MembersOfOneNameAreLeftOut) {
  TempDir dir;
  WriteFile(dir / "game.pak", fixtures::BuildPackage({fixtures::Stored("a.stcm", kScript),
                                                      fixtures::Stored("a.stcm", kScript)}));
  const Scanned scanned = ScanOf({dir.path()});
  Project project;
  std::string error;
  EXPECT_FALSE(ParseProject(scanned.project, &project, &error));  // no entry
  EXPECT_EQ(scanned.summary.filesFound, 2u);
  EXPECT_NE(scanned.project.find("# (left out: another member of its package has its name)\n"
                                 "# [[files]]\n"),
            std::string::npos)
      << scanned.project;
}

// Whatever a scan proposes lies within the file and reads as an entry.
TEST(Scan, EveryFindingIsAnEntryTheReaderTakes) {
  static const auto judge = EncodingJudge::Open("936");
  for (const Bytes& bytes : {kSlots, kScript, kSlots + kScript + Noise(300), Bytes(2000, 'a')}) {
    const Bytes image = bytes + Bytes(4, '\0');
    for (const ScanFinding& finding : ScanImage(reinterpret_cast<const uint8_t*>(image.data()),
                                                static_cast<uint32_t>(bytes.size()), *judge)) {
      std::string text;
      for (const std::string& line : EntryLines(finding, "a \"b\"\\c.bin", "")) text += line + "\n";
      Project project;
      std::string error;
      ASSERT_TRUE(ParseProject(text, &project, &error)) << error << text;
      EXPECT_EQ(project.entries[0].path, "a \"b\"/c.bin");
      const size_t start = finding.layout->KeyIndex("start");
      if (start < finding.layout->keys.size()) {
        EXPECT_LT(finding.proposal.values[start], bytes.size());
      }
    }
  }
}

}  // namespace
