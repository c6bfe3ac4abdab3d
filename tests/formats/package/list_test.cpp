// Command 13: one line a member, "KIND<tab>STORED<tab>UNPACKED<tab>OFFSET<tab>PATH".
#include <gtest/gtest.h>

#include <string>

#include "formats/package/package_builder.h"
#include "formats/package/package_list.h"
#include "support/test_support.h"

namespace package_test {
namespace {

using testing_support::B;
using testing_support::Hex;
using testing_support::Lines;
using testing_support::ReadFile;
using testing_support::RunHmrtextInProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ListTest, SamplePackage) {
  const auto run = RunHmrtextInProcess({"13", std::string(HMR_SAMPLES_DIR) + "/game.pak"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, Lines("stored\t54\t38\t0x00000010\treadme.txt\n"
                           "compressed\t66\t800\t0x00000046\ttext/story.txt\n"
                           "stored\t24\t8\t0x00000088\tdata/numbers.bin\n"));
}

// A member the rebuild replaced is told by its sizes and its member head, as the unpacker tells
// it; its unpacked size is that of the file the unpacker writes.
TEST(ListTest, RebuiltPackageShowsReplacedMembers) {
  TempDir dir;
  WriteFile(dir / "rep/text/story.txt", "mended");
  WriteFile(dir / "rep/readme.txt", "");
  const auto rebuild = RunHmrtextInProcess(
      {"4", std::string(HMR_SAMPLES_DIR) + "/game.pak", dir / "rep", dir / "new.pak"});
  ASSERT_EQ(rebuild.exitCode, 0) << rebuild.err;
  const auto run = RunHmrtextInProcess({"13", dir / "new.pak"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, Lines("replaced\t16\t0\t0x00000010\treadme.txt\n"
                           "replaced\t22\t6\t0x00000020\ttext/story.txt\n"
                           "stored\t24\t8\t0x00000036\tdata/numbers.bin\n"));
}

TEST(ListTest, KindsNamesAndMembersOutsideTheFile) {
  TempDir dir;
  PackageMember lookalike = Stored("look\\alike.bin", Bytes(4, 'x'));  // sizes of a replaced member
  lookalike.unpackedSize = 20;
  PackageMember outside = Stored("gone.bin", "data");
  outside.memberOffset = 0x7FFFFFF0;
  // Raw name bytes (GBK here) go out as they are; a zero byte ends the name.
  WriteFile(dir / "game.pak",
            BuildPackage({lookalike, outside, Stored(B("\xD6\xD0\\a\0junk"), "")}));
  const auto run = RunHmrtextInProcess({"13", dir / "game.pak"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Hex(run.out), Hex(Lines("compressed\t20\t20\t0x00000010\tlook/alike.bin\n"
                                    "outside\t20\t4\t0x7FFFFFF0\tgone.bin\n"
                                    "stored\t16\t0\t0x00000038\t\xD6\xD0/a\n")));
}

// A name cannot end a listing line or add a field to it: its control bytes are shown as \xHH.
TEST(ListTest, ControlBytesInNamesAreEscaped) {
  struct Case {
    Bytes name;
    Bytes listed;
  };
  const Case cases[] = {
      {"a\tb\nc\rd", "a\\x09b\\x0Ac\\x0Dd"},
      {B("\x01\x1F\x20\x7E\x7F\x80\xFF"), B("\\x01\\x1F\x20\x7E\\x7F\x80\xFF")},
      {"sub\\x\x1b.txt", "sub/x\\x1B.txt"},  // a listed '\\' always begins an escape
      {"\xD6\xD0\\\xCE\xC4.txt", "\xD6\xD0/\xCE\xC4.txt"},
  };
  std::string listed;
  for (const Case& c : cases) {
    MakeListedPath(c.name, &listed);
    EXPECT_EQ(Hex(listed), Hex(c.listed)) << c.name;
  }
  // The forged line of a name that held one: still one line of five fields.
  TempDir dir;
  WriteFile(
      dir / "game.pak",
      BuildPackage({Stored("real.txt\ncompressed\t1\t999999\t0x00000000\t../../etc/passwd", "data"),
                    Stored("b.txt", "b")}));
  const auto run = RunHmrtextInProcess({"13", dir / "game.pak"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, Lines("stored\t20\t4\t0x00000010\t"
                           "real.txt\\x0Acompressed\\x091\\x09999999\\x090x00000000\\x09"
                           "../../etc/passwd\n"
                           "stored\t17\t1\t0x00000024\tb.txt\n"));
}

TEST(ListTest, DamagedOrMissingPackagesAreRefusedAsByTheUnpacker) {
  TempDir dir;
  const Bytes good = BuildPackage({Stored("a.txt", "alpha")});
  WriteFile(dir / "cut.pak", good.substr(0, good.size() - 1));
  WriteFile(dir / "short.pak", "0123456789");
  for (const std::string name : {"cut.pak", "short.pak", "missing.pak"}) {
    SCOPED_TRACE(name);
    const auto list = RunHmrtextInProcess({"13", dir / name});
    const auto unpack = RunHmrtextInProcess({"9", dir / name, dir / "out"});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(Hex(list.out), Hex(kCheckFileLine));
    EXPECT_EQ(list.out, unpack.out);
    EXPECT_EQ(list.err, unpack.err);
    EXPECT_NE(list.err.find(dir / name), std::string::npos) << list.err;
  }
}

}  // namespace
}  // namespace package_test
