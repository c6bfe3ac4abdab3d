// The lines of standard error that name a game's files: one line each whatever a name holds, and
// a member's GBK name as its characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console.h"
#include "fixtures/package_writer.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// 系统 in GBK: bytes that as UTF-8 would read ϵͳ.
const Bytes kSystemGbk = "\xCF\xB5\xCD\xB3";
const std::string kSystemUtf8 = "\xE7\xB3\xBB\xE7\xBB\x9F";

std::vector<std::string> ErrorLines(const std::string& err) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find(kEol, at);
    lines.push_back(err.substr(at, end - at));
    at = end == std::string::npos ? err.size() : end + std::string(kEol).size();
  }
  return lines;
}

TEST(ShownNames, EveryLineOfARunIsOneLineAndNamesAMemberByItsCharacters) {
  TempDir dir;
  const Bytes slot("abc\0\0\0\0\0", 8);
  fixtures::PackageMember damaged = fixtures::Deflated("bad\r\nname", slot);
  damaged.payload.assign(damaged.payload.size(), '\xFF');
  WriteFile(dir / "game/data.pak",
            fixtures::BuildPackage({fixtures::Stored("esc\x1B[31mred\tx", slot),
                                    fixtures::Stored(kSystemGbk, slot), damaged}));
  WriteFile(dir / "game/game.toml",
            "[[files]]\nkind = \"slots\"\npackage = \"data.pak\"\npath = \"*\"\nstride = 8\n"
            "start = 0\n");
  WriteFile(dir / "dict.txt", TxtFile({{"abc", "ABCDEFGHIJ", ""}}, kFixedHeaderTime));
  const std::string project = dir / "game/game.toml";
  const auto extract = RunHmrtext({"extract-all", project, dir / "all.txt"});
  const auto inject = RunHmrtext({"inject-all", project, dir / "dict.txt", dir / "out"});
  for (const auto* run : {&extract, &inject}) {
    EXPECT_EQ(run->exitCode, 1) << run->err;
    const std::vector<std::string> lines = ErrorLines(run->err);
    ASSERT_EQ(lines.size(), 4U) << run->err;  // the damaged member, two files, the total
    for (const std::string& line : lines) {
      EXPECT_EQ(line.rfind("hmrtext: ", 0), 0U) << line;
      for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
    }
    EXPECT_NE(lines[0].find(" member 'bad\\x0D\\x0Aname': "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("hmrtext: 'data.pak/esc\\x1B[31mred\\x09x': ", 0), 0U) << lines[1];
    EXPECT_EQ(lines[2].rfind("hmrtext: 'data.pak/" + kSystemUtf8 + "': ", 0), 0U) << lines[2];
  }
}

// On a console the progress line names each file the same way: no escape sequence of a name
// reaches the terminal, no line break moves its cursor.
TEST(ShownNames, TheProgressLineSendsNoControlByte) {
  TempDir dir;
  WriteFile(dir / "game/data.pak",
            fixtures::BuildPackage({fixtures::Stored("esc\x1B[31m\r\nred", "abc\0\0\0\0\0")}));
  WriteFile(dir / "game/game.toml",
            "[[files]]\nkind = \"slots\"\npackage = \"data.pak\"\npath = \"*\"\nstride = 8\n"
            "start = 0\n");
  const std::string project = dir / "game/game.toml";
  const std::string txt = dir / "all.txt";
  const char* argv[] = {"hmrtext", "extract-all", project.c_str(), txt.c_str()};
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  SetErrorStream(errors);
  SetErrorTakenAsConsole(true, 0);
  const int code = RunCommandLine(4, argv);
  SetErrorTakenAsConsole(false);
  SetErrorStream(nullptr);
  std::string err(static_cast<size_t>(std::ftell(errors)), '\0');
  std::rewind(errors);
  err.resize(std::fread(err.data(), 1, err.size(), errors));
  std::fclose(errors);
  EXPECT_EQ(code, 0);
  const std::string drawn = "1 of 1 files: data.pak/esc\\x1B[31m\\x0D\\x0Ared";
  EXPECT_EQ(err.substr(0, 2 * drawn.size() + 2), "\r" + drawn + "\r" + drawn) << err;
}

}  // namespace
