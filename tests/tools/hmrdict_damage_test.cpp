// hmrdict on damaged dictionaries, end to end: what check says of a cut-off file and of texts
// that took in a marker line, repair, and from-bin's size limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::B;
using testing_support::Bytes;
using testing_support::FileExists;
using testing_support::kFixedHeaderTime;
using testing_support::Le32;
using testing_support::Lines;
using testing_support::Printed;
using testing_support::ReadFile;
using testing_support::RunHmrdict;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TxtFile;
using testing_support::WriteFile;

// Runs hmrdict on dictionaries damaged on purpose and compares its exit code, its messages and the
// files it leaves behind. The check and repair tests derive their input from the same two-record
// dictionary, appending a piece of it or deleting a marker from it; the from-bin test builds its
// own binary file. Each run works in a temporary folder, and a failed expectation prints both
// output streams.
std::string Shown(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

const Bytes kDict = TxtFile({{"Item 0", "T0", "a"}, {"Item 1", "T1", "b"}}, kFixedHeaderTime);

TEST(HmrdictDamage, CheckFindsACutOffEndAndMarkersInTexts) {
  Bytes deleted = kDict;
  const Bytes chiEnd = "tarnu_res_CHI_End\r\n";
  // With its CHI end marker gone, record 0's CHI text runs on to the end marker of record 1 and
  // swallows the marker lines between. So check counts one entry instead of two and names record
  // 00000000, while the trailer is still in place.
  deleted.erase(deleted.find(chiEnd), chiEnd.size());  // the first record's
  // The cut-off file is a whole dictionary followed by the first 120 bytes of a second one, so a
  // trailer line exists but is not the last thing in the file.
  const struct {
    const char* name;
    Bytes file;
    std::vector<std::string> lines;
  } cases[] = {
      {"cut off",
       kDict + kDict.substr(0, 120),
       {"Problem: the file does not end with the trailer line \"tarnu_res_All_End\"",
        "run \"hmrdict repair "}},
      {"a deleted marker",
       deleted,
       {"1 entry, 1 translated",
        "Problem: 1 entry holds a text with a marker line (a line that begins \"tarnu_res_\")",
        "  record 00000000 \"Item 0\", in CHI\n", "1 problem found."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "d.txt", c.file);
    const RunResult r = RunHmrdict({"check", dir / "d.txt"});
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    // Moves past each match, so the parts must appear in the listed order. A part that is missing
    // leaves it where it was, and the later parts are still looked for.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = r.out.find(Lines(line), at);
      EXPECT_NE(found, Bytes::npos) << "missing: " << line << "\n" << Shown(r);
      if (found != Bytes::npos) at = found + Lines(line).size();
    }
  }
}

TEST(HmrdictDamage, RepairRestoresTheLastCompleteDictionary) {
  TempDir dir;
  const std::string path = dir / "d.txt";
  // Must stay shorter than kDict, or the file would end with a trailer and there would be nothing
  // to cut.
  const Bytes tail = kDict.substr(0, 300);
  WriteFile(path, kDict + tail);
  RunResult r = RunHmrdict({"repair", path});
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(r.out, Lines(path + ": cut back to its last complete dictionary (" +
                         std::to_string(kDict.size()) + " bytes). The 300 bytes cut are in " +
                         path + ".cut.\n"));
  EXPECT_EQ(ReadFile(path), kDict);
  // The repaired file and the .cut file together hold every byte of the damaged one.
  EXPECT_EQ(ReadFile(path + ".cut"), tail);
  r = RunHmrdict({"check", path});
  EXPECT_EQ(r.exitCode, 0) << Shown(r);

  // A second repair finds the trailer at the end and must succeed without cutting again.
  r = RunHmrdict({"repair", path});
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(r.out, Lines(path + ": ends with its trailer line; nothing to repair.\n"));

  WriteFile(dir / "game.bin", B("\x00\x01\x02\x03"));
  r = RunHmrdict({"repair", dir / "game.bin"});
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_EQ(r.err,
            Lines("hmrdict: " + dir / "game.bin" +
                  ": it does not begin with a dictionary header line; repair leaves it as it "
                  "is\n"));
  EXPECT_EQ(ReadFile(dir / "game.bin"), B("\x00\x01\x02\x03"));
  // A failed repair must not create the file it was asked to mend.
  r = RunHmrdict({"repair", dir / "missing.txt"});
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_EQ(r.err, Printed("hmrdict: cannot read " + dir / "missing.txt" +
                           ": No such file or directory\n"));
  EXPECT_FALSE(FileExists(dir / "missing.txt"));
}

TEST(HmrdictDamage, FromBinRefusesATxtFormPastTheLoadLimit) {
  // Entries of three empty texts: 27 bytes each in the binary form, 161 in the TXT form, which
  // with its header (75) and trailer (25) passes the limit by 96 bytes.
  TempDir dir;
  // The smallest count that passes the limit: 1242236 * 161 + 100 = 200000096, while one entry
  // fewer gives 199999935. The binary file itself is only about 33.5 MB, so it is the growth to
  // TXT that gets refused.
  const uint32_t count = 1242236;
  Bytes bin = Le32(1) + Le32(count);
  bin.reserve(8 + size_t{count} * 27);
  for (uint32_t i = 0; i < count; ++i) {
    // An empty text takes up just its closing zero, so each offset equals the number of texts
    // before it: entry 2 has 6, 7 and 8.
    for (uint32_t t = 0; t < 3; ++t) bin += Le32(3 * i + t);
    bin += Bytes(12, '\0');
  }
  bin += Bytes(size_t{count} * 3, '\0');
  WriteFile(dir / "d.bin", bin);
  const RunResult r = RunHmrdict({"from-bin", dir / "d.bin", dir / "d.txt"});
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_EQ(r.err, Lines("hmrdict: " + dir / "d.bin" +
                         ": its TXT form would take 200000096 bytes, more than the 200000000 that "
                         "hmrtext and hmrdict load; nothing written\n"));
  // Neither the output nor a temporary file may remain.
  EXPECT_EQ(testing_support::ListFilesRecursive(dir.path()), std::vector<std::string>{"d.bin"});
}

}  // namespace
