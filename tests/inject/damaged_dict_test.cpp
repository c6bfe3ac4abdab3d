// Injection from a damaged dictionary, end to end: a cut-off dictionary is refused, and an entry
// whose text took in a marker line is left unused and named.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using namespace testing_support;

// Runs command 8 in process on a three-string game file with a dictionary damaged in two different
// ways. Both tests damage a copy of the same kDict and work in a temporary folder of their own,
// then compare exit code, messages and output bytes. The exit code and message checks print the
// whole run through Shown when they fail.
std::string Shown(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

const Bytes kGame = B("Shield\0Sword\0Torch\0");
const Bytes kDict = TxtFile(
    {{"Shield", "Buckler", ""}, {"Sword", "Blade", ""}, {"Torch", "Lamp", ""}}, kFixedHeaderTime);

TEST(DamagedDictionary, ACutOffDictionaryIsRefused) {
  TempDir dir;
  WriteFile(dir / "game.bin", kGame);
  // A whole dictionary followed by the first 150 bytes of a second one: the complete one in front
  // must not get the file accepted.
  WriteFile(dir / "d.txt", kDict + kDict.substr(0, 150));
  // An output that already exists lets the last check show that a refused run leaves it alone.
  WriteFile(dir / "out.bin", "keep");
  const RunResult r = RunHmrtextInProcess(
      {"8", dir / "game.bin", "0", "13", dir / "d.txt", dir / "out.bin", "0"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_EQ(r.err, Lines("hmrtext: '" + dir / "d.txt" +
                         "': its last dictionary is cut off (it does not end with the trailer line "
                         "\"tarnu_res_All_End\"), as a run stopped while adding to it leaves it; "
                         "run \"hmrdict repair\" on it\n"))
      << Shown(r);
  EXPECT_EQ(ReadFile(dir / "out.bin"), "keep");
}

TEST(DamagedDictionary, AnEntryThatTookInAMarkerIsLeftUnused) {
  TempDir dir;
  WriteFile(dir / "game.bin", kGame);
  // Shield's CHI end marker deleted: its CHI text runs on into Sword's record, which is lost.
  Bytes damaged = kDict;
  const Bytes chiEnd = "tarnu_res_CHI_End\r\n";
  // The first match is Shield's marker, because its record comes first.
  damaged.erase(damaged.find(chiEnd), chiEnd.size());
  WriteFile(dir / "d.txt", damaged);
  // The length 13 is hexadecimal, 19 bytes, which is all of kGame; as a decimal it would end just
  // before Torch.
  const RunResult r = RunHmrtextInProcess(
      {"8", dir / "game.bin", "0", "13", dir / "d.txt", dir / "out.bin", "0"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
  // Lamp is one byte shorter than Torch, so a zero takes the fifth byte and the size stays 19.
  EXPECT_EQ(ReadFile(dir / "out.bin"), B("Shield\0Sword\0Lamp\0\0"));
  EXPECT_EQ(
      r.err,
      Lines("hmrtext: '" + dir / "d.txt" +
            "': record 00000000 not used: a text of it holds a marker line (a line "
            "that begins \"tarnu_res_\"), so a marker of the record is missing or "
            "mistyped; its strings were left as they are. Run \"hmrdict check\" on "
            "the dictionary\n"
            "hmrtext: '" +
            dir / "out.bin" +
            "': 3 strings looked up, 1 translated, 0 blanked (empty translation), 1 not in the "
            "dictionary, 0 refused "
            "as too long, 1 left for a damaged record\n"))
      << Shown(r);
}

}  // namespace
