// The copy a run keeps of a file before it replaces it: its name, its bytes, and never over an
// earlier copy.
#include "fileio/kept_copy.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fileio/platform.h"
#include "fileio/write_fault.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

TEST(KeptCopy, NamesSortByTimeBesideTheFile) {
  const struct {
    const char* path;
    int n;
    const char* kept;
  } cases[] = {
      {"game.txt", 1, "game.before-20270105-061500.txt"},
      {"d/game.po", 1, "d/game.before-20270105-061500.po"},
      {"d.x/game", 1, "d.x/game.before-20270105-061500"},  // a dot in a folder is no extension
      {"d\\.hidden", 1, "d\\.hidden.before-20270105-061500"},
      {"game.tar.txt", 3, "game.tar.before-20270105-061500-3.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeptCopyPath(c.path, "20270105-061500", c.n), c.kept) << c.path;
  }
  EXPECT_TRUE(std::regex_match(KeptCopyStamp(), std::regex("20[0-9]{6}-[0-9]{6}")))
      << KeptCopyStamp();
}

TEST(KeptCopy, CopiesTheBytesAndNeverOverAnEarlierCopy) {
  TempDir dir;
  const std::string path = dir / "game.txt";
  const Bytes bytes = B("first\0\r\nsecond") + Bytes(70000, 'x');
  WriteFile(path, bytes);
  WriteFile(dir / "game.before-S.txt", "an earlier copy");
  std::vector<std::string> kept(2);
  for (std::string& copy : kept) {
    std::string reason;
    ASSERT_TRUE(KeepCopyOf(path.c_str(), "S", &copy, &reason)) << reason;
    EXPECT_EQ(ReadFile(copy), bytes);
  }
  EXPECT_EQ(kept,
            (std::vector<std::string>{dir / "game.before-S-2.txt", dir / "game.before-S-3.txt"}));
  EXPECT_EQ(ReadFile(dir / "game.before-S.txt"), "an earlier copy");

  std::string copy;
  std::string reason;
  EXPECT_FALSE(KeepCopyOf((dir / "missing.txt").c_str(), "S", &copy, &reason));
  EXPECT_EQ(reason, SystemText(SystemError::kNoSuchFile));
  EXPECT_EQ(ListFilesRecursive(dir.path()),
            (std::vector<std::string>{"game.before-S-2.txt", "game.before-S-3.txt",
                                      "game.before-S.txt", "game.txt"}));
}

// A disk that fills up during the copy leaves no part of a copy behind, and says why.
TEST(KeptCopy, AFailedCopyLeavesNothing) {
  TempDir dir;
  const std::string path = dir / "game.txt";
  WriteFile(path, Bytes(5000, 'x'));
  plat::SetCopyThroughBuffer(true);
  std::string copy;
  std::string reason;
  {
    const WriteFault full(100);
    EXPECT_FALSE(KeepCopyOf(path.c_str(), "S", &copy, &reason));
  }
  plat::SetCopyThroughBuffer(false);
  EXPECT_EQ(reason, SystemText(SystemError::kDiskFull));
  EXPECT_EQ(copy, "");
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"game.txt"});
}

}  // namespace
