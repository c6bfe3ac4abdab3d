// Names through the whole tools: file names typed by the user, package member names, and the
// paths that go into dictionaries. On Linux a name is the bytes it is; a Windows build takes the
// wide command line and spells the game's bytes (code page 936) as the characters they stand for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/package/package_builder.h"
#include "support/test_support.h"

namespace {

using testing_support::Bytes;
using testing_support::FileExists;
using testing_support::Lines;
using testing_support::ListFilesRecursive;
using testing_support::ReadFile;
using testing_support::RunHmrdictProcess;
using testing_support::RunHmrtext;
using testing_support::ShownPath;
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
  const auto sort = RunHmrdictProcess({"sort", txt, sorted});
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
  EXPECT_NE(blocked.err.find(" member '" + ShownPath(kScriptFile + "\\a.txt") + "': "), Bytes::npos)
      << blocked.err;
}

// A project file as a Windows editor saves it (a byte order mark, CRLF line ends, '\\' between
// names) lists a loose file with a Chinese name and a package member whose name is code page
// 936 bytes; extract-all and inject-all find both, put them into remarks as the game writes
// them, and into the fit report as UTF-8.
TEST(Names, AProjectFileFindsChineseFilesAndMembersAsThisSystemNamesThem) {
  using package_test::BuildPackage;
  using testing_support::Be32;
  using testing_support::TxtEntry;
  using testing_support::TxtFile;
  TempDir dir;
  const std::string game = kScriptUtf8;  // the game's folder: 脚本
  WriteFile(dir / game + "/data/" + kScriptUtf8 + ".bin", Bytes("ab\0\0cd\0\0", 8));
  const Bytes script =
      "STCM" + Be32(1) + Be32(8) + Bytes("hello\0\0\0", 8) + Be32(1) + Be32(4) + Bytes("bye\0", 4);
  WriteFile(dir / game + "/data.pak",
            BuildPackage({package_test::Stored("readme.txt", "not listed"),
                          package_test::Deflated(kScriptGbk + "\\a.stcm", script)}));
#ifdef _WIN32
  // The member's name as a Chinese Windows shows it, as the translator types it.
  const std::string memberPattern = kScriptUtf8 + "/a.stcm";
#else
  // Here a name is its bytes, which a project file (UTF-8) cannot spell.
  const std::string memberPattern = "*/a.stcm";
#endif
  // '?' is one character of a name, Chinese or not.
  WriteFile(dir / game + "/game.toml",
            "\xEF\xBB\xBF[[files]]\r\nkind = \"slots\"\r\npath = 'data\\??.bin'\r\nstride = 4\r\n"
            "start = 0\r\n\r\n[[files]]\r\nkind = \"script\"\r\npackage = 'data.pak'\r\npath = '" +
                memberPattern + "'\r\n");

  const std::string project = game + "\\game.toml";
  const std::string all = kDictUtf8 + ".txt";
  const auto extract = RunHmrtext({"extract-all", project, all}, dir.path());
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  // Every name of a remark is the game's bytes, the system's names turned into them as on Windows.
  const Bytes loose = "data/" + kScriptGbk + ".bin";
  const Bytes member = "data.pak/" + kScriptGbk + "/a.stcm";
  EXPECT_NE(ReadFile(dir / all).find(TxtBody({{"ab", "", loose + ":0x0"},
                                              {"cd", "", loose + ":0x4"},
                                              {"hello", "", member + ":0xC"},
                                              {"bye", "", member + ":0x1C"}})),
            Bytes::npos)
      << ReadFile(dir / all);

  const std::string translated = kDictUtf8 + "-de.txt";
  WriteFile(
      dir / translated,
      TxtFile(
          {{"ab", "XY", ""}, {"bye", "goodbye", ""}, {"cd", "TOOLONG", ""}, {"hello", "HALLO", ""}},
          testing_support::kFixedHeaderTime));
  const std::string out = kDictUtf8 + "-out";
  const auto inject = RunHmrtext({"inject-all", project, translated, out}, dir.path());
  ASSERT_EQ(inject.exitCode, 0) << inject.err;
  EXPECT_EQ(inject.err.substr(0, inject.err.find(testing_support::kEol)),
            "hmrtext: 'data/" + kScriptUtf8 +
                ".bin': 2 strings looked up, 1 translated, 0 not in the dictionary, 1 too long");
  // A member's name is read in the game encoding, as a UTF-8 terminal shows it.
  EXPECT_NE(inject.err.find("'data.pak/" + kScriptUtf8 + "/a.stcm': 2 strings looked up"),
            Bytes::npos)
      << inject.err;
  EXPECT_EQ(
      ListFilesRecursive(dir / out),
      (std::vector<std::string>{"data.pak", "data/" + kScriptUtf8 + ".bin", "hmrtext-fit.tsv"}));
  EXPECT_EQ(ReadFile(dir / out + "/data/" + kScriptUtf8 + ".bin"), Bytes("XY\0\0cd\0\0", 8));
  EXPECT_EQ(ReadFile(dir / out + "/hmrtext-fit.tsv"),
            "path\toffset\troom\tbytes\tsource\ttranslation\n"
            "data/" +
                kScriptUtf8 +
                ".bin\t0x4\t3\t7\tcd\tTOOLONG\n"
                "data.pak/" +
                kScriptUtf8 + "/a.stcm\t0x1C\t3\t7\tbye\tgoodbye\n");
  // The member is stored under its own name, patched.
  const auto unpack = RunHmrtext({"9", dir / out + "/data.pak", dir / "members"});
  ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
  EXPECT_EQ(
      ReadFile(dir / "members/" + kScriptFile + "/a.stcm"),
      "STCM" + Be32(1) + Be32(8) + Bytes("HALLO\0\0\0", 8) + Be32(1) + Be32(4) + Bytes("bye\0", 4));

  // A member that cannot be read is named in the game encoding too.
  package_test::PackageMember damaged = package_test::Deflated(kScriptGbk + "\\a.stcm", script);
  damaged.payload.assign(damaged.payload.size(), '\xFF');
  WriteFile(dir / game + "/data.pak", BuildPackage({damaged}));
  const auto failed = RunHmrtext({"extract-all", project, all}, dir.path());
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find(" member '" + kScriptUtf8 + "/a.stcm': "), Bytes::npos) << failed.err;
}

}  // namespace
