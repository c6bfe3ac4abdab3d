// Names through the whole tools: file names typed by the user, package member names, and the
// paths that go into dictionaries. On Linux a name is the bytes it is; a Windows build takes the
// wide command line and spells the game's bytes (code page 936) as the characters they stand for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_builder.h"
#include "support/test_support.h"

namespace {

using testing_support::Bytes;
using testing_support::FileExists;
using testing_support::Lines;
using testing_support::ListFilesRecursive;
using testing_support::ReadFile;
using testing_support::RunHmrdict;
using testing_support::RunHmrtext;
using testing_support::TempDir;
using testing_support::TxtBody;
using testing_support::WriteFile;

// 脚本 ("script") as a path text of the program and as the game's bytes.
const std::string kScriptUtf8 = "\xE8\x84\x9A\xE6\x9C\xAC";
const Bytes kScriptGbk = "\xBD\xC5\xB1\xBE";
// A file named by a member called 脚本: the bytes here, the characters on Windows.
#ifdef _WIN32
const std::string kScriptFile = kScriptUtf8;
#else
const std::string kScriptFile = kScriptGbk;
#endif
// 词典 ("dictionary") as a path text.
const std::string kDictUtf8 = "\xE8\xAF\x8D\xE5\x85\xB8";

// A path text as it goes into a game's file: the bytes here, code page 936 on Windows.
Bytes AsGameText(const std::string& path) {
#ifdef _WIN32
  Bytes text = path;
  for (size_t at; (at = text.find(kScriptUtf8)) != Bytes::npos;) {
    text.replace(at, kScriptUtf8.size(), kScriptGbk);
  }
  return text;
#else
  return path;
#endif
}

TEST(Names, ChineseFileNamesReachTheToolsAndGoIntoRemarksAsTheGameWritesThem) {
  TempDir dir;
  const std::string script = dir / (kScriptUtf8 + ".bin");
  const std::string table = dir / (kScriptUtf8 + ".tbl");
  const std::string txt = dir / (kDictUtf8 + ".txt");
  WriteFile(script, Bytes("ab\0\0cd\0\0", 8));
  WriteFile(table, Bytes(780, '\0') + "x");  // the head and the first byte of one record

  const auto stride = RunHmrtext({"2", script, "4", "0", txt});
  ASSERT_EQ(stride.exitCode, 0) << stride.err;
  const Bytes remark = AsGameText(script);
  EXPECT_NE(ReadFile(txt).find(TxtBody({{"ab", "", remark}, {"cd", "", remark}})), Bytes::npos)
      << ReadFile(txt);

  const std::string records = dir / (kDictUtf8 + "2.txt");
  const auto record = RunHmrtext({"10", table, records});
  ASSERT_EQ(record.exitCode, 0) << record.err;
  EXPECT_NE(ReadFile(records).find(TxtBody({{"x", "", AsGameText(table)}})), Bytes::npos);

  const std::string sorted = dir / (kDictUtf8 + "-sorted.txt");
  const auto sort = RunHmrdict({"sort", txt, sorted});
  EXPECT_EQ(sort.exitCode, 0) << sort.err;
  EXPECT_TRUE(FileExists(sorted));
}

TEST(Names, ChineseMemberNamesAreUnpackedAndRebuiltUnderTheNamesTheGameMeans) {
  using package_test::BuildPackage;
  TempDir dir;
  const Bytes memberA = kScriptGbk + "\\a.txt";
  const Bytes memberB = "b" + kScriptGbk + ".txt";
  WriteFile(dir / "game.pak", BuildPackage({package_test::Stored(memberA, "alpha"),
                                            package_test::Deflated(memberB, "beta")}));

  const auto unpack = RunHmrtext({"9", dir / "game.pak", dir / "out"});
  ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
  EXPECT_EQ(ListFilesRecursive(dir / "out"),
            (std::vector<std::string>{"b" + kScriptFile + ".txt", kScriptFile + "/a.txt"}));
  EXPECT_EQ(ReadFile(dir / "out/" + kScriptFile + "/a.txt"), "alpha");

  // The listing shows the names as the game's bytes on every system.
  const auto list = RunHmrtext({"13", dir / "game.pak"});
  EXPECT_NE(list.out.find("\t" + kScriptGbk + "/a.txt" + testing_support::kEol), Bytes::npos)
      << list.out;

  // The rebuild finds the replacement under the member's file name and names no file unused.
  WriteFile(dir / "rep/" + kScriptFile + "/a.txt", "new alpha");
  const auto rebuild = RunHmrtext({"4", dir / "game.pak", dir / "rep", dir / "new.pak"});
  ASSERT_EQ(rebuild.exitCode, 0) << rebuild.err;
  EXPECT_EQ(rebuild.err,
            Lines("hmrtext: '" + dir / "new.pak" + "': 1 member replaced, 1 carried over from '" +
                  dir / "game.pak" + "'\n"));
  const auto again = RunHmrtext({"9", dir / "new.pak", dir / "again"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFile(dir / "again/" + kScriptFile + "/a.txt"), "new alpha");
  EXPECT_EQ(ReadFile(dir / "again/b" + kScriptFile + ".txt"), "beta");

  // A member that cannot be written is named as its file is.
  WriteFile(dir / "blocked/" + kScriptFile + "/a.txt/keep", "a folder where the file would go");
  const auto blocked = RunHmrtext({"9", dir / "game.pak", dir / "blocked"});
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_NE(blocked.err.find(" member '" + kScriptFile + "\\a.txt': "), Bytes::npos) << blocked.err;
}

}  // namespace
