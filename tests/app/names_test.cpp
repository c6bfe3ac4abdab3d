// Names through the whole tools: file names typed by the user, package member names, and the
// paths that go into dictionaries. On Linux a name is the bytes it is; a Windows build takes the
// wide command line and spells the game's bytes (code page 936) as the characters they stand for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::Bytes;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::RunHmrdict;
using testing_support::RunHmrtext;
using testing_support::TempDir;
using testing_support::TxtBody;
using testing_support::WriteFile;

// 脚本 ("script") as a path text of the program and as the game's bytes.
const std::string kScriptUtf8 = "\xE8\x84\x9A\xE6\x9C\xAC";
const Bytes kScriptGbk = "\xBD\xC5\xB1\xBE";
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

}  // namespace
