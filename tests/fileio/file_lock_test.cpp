// A file replaced by another run while this one waits for its lock: the lock, once granted, is on
// the file the path names, so an append goes to the end of the new file, never at the old file's
// size into it.
#include "fileio/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "fileio/hold_between_moves.h"
#include "fileio/locked_append.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

TEST(FileLock, AnAppendWaitingThroughAReplacementGoesToTheNewFile) {
  TempDir dir;
  const std::string path = dir / "d.txt";
  WriteFile(path, "old");
  FileLock held;
  ASSERT_TRUE(held.Acquire(path.c_str(), true, FileLock::Open::kExisting)) << held.Reason();

  bool appended = false;
  std::thread appender([&] {
    LockedAppend append;
    appended = append.Open(path.c_str()) && append.Write("+new", 4) && append.Commit();
  });
  // Time for the appender to open the old file and wait for its lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ReplacementFile replacement;
  ASSERT_TRUE(replacement.Open(path.c_str(), ReplacementFile::Folders::kMustExist));
  ASSERT_TRUE(replacement.WriteAt(0, "replaced", 8));
  const bool replaced = replacement.Commit(&held);
  held.Release();
  appender.join();

  ASSERT_TRUE(appended);
#ifdef _WIN32
  // Where the system cannot replace a file another run holds open, the rewrite fails instead.
  if (!replaced) {
    EXPECT_EQ(ReadFile(path), "old+new");
    return;
  }
#endif
  ASSERT_TRUE(replaced);
  EXPECT_EQ(ReadFile(path), "replaced+new");  // not "rep+newd"
}

// Where the system has no POSIX rename, a rewrite moves the old file aside before the new one
// takes the path. A run that comes in between finds nothing at the path, or an empty file another
// run just made there; it must wait for the rewrite and work on the new file, never on a file the
// second move replaces.
TEST(FileLock, RunsThatComeBetweenARewritesTwoMovesWaitForTheNewFile) {
  enum class Other { kAppend, kRead };
  struct Case {
    const char* name;
    Other other;
    bool emptyFileMadeMeanwhile;
  };
  const Case cases[] = {
      {"an append finding nothing", Other::kAppend, false},
      {"an append finding an empty file", Other::kAppend, true},
      {"a read finding nothing", Other::kRead, false},
      {"a read finding an empty file", Other::kRead, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "d.txt";
    WriteFile(path, "old");
    FileLock held;
    ASSERT_TRUE(held.Acquire(path.c_str(), true, FileLock::Open::kExisting)) << held.Reason();

    bool ok = false;
    std::string seen;
    std::atomic<bool> done{false};
    std::thread other;
    HoldBetweenMoves hold([&] {
      if (c.emptyFileMadeMeanwhile) WriteFile(path, "");
      other = std::thread([&] {
        if (c.other == Other::kAppend) {
          LockedAppend append;
          ok = append.Open(path.c_str()) && append.Write("+new", 4) && append.Commit();
        } else {
          FileLock reader;
          ok = reader.Acquire(path.c_str(), false, FileLock::Open::kExisting);
          char buffer[16] = {};
          uint32_t got = 0;
          if (ok) ok = plat::ReadFile(reader.Handle(), buffer, sizeof buffer, &got);
          seen.assign(buffer, got);
        }
        done = true;
      });
      // Time for the other run to finish where it does not wait.
      for (int i = 0; i < 50 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Open(path.c_str(), ReplacementFile::Folders::kMustExist));
    ASSERT_TRUE(replacement.WriteAt(0, "replaced", 8));
    const bool replaced = replacement.Commit(&held);
    held.Release();
    if (other.joinable()) other.join();
    ASSERT_TRUE(replaced);
    if (!hold.Held()) GTEST_SKIP() << "the system replaced the file in one step";
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadFile(path), c.other == Other::kAppend ? "replaced+new" : "replaced");
    if (c.other == Other::kRead) {
      EXPECT_EQ(seen, "replaced");
    }
    EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"d.txt"});
  }
}

// An old file a killed rewrite left aside holds no lock: it keeps no run waiting.
TEST(FileLock, AFileLeftAsideByAKilledRewriteKeepsNoRunWaiting) {
  TempDir dir;
  const std::string path = dir / "d.txt";
  WriteFile(std::string(path) + plat::kReplacedAsideMark + "1-0", "old");
  for (const std::string content : {"", "new"}) {
    SCOPED_TRACE(content.empty() ? "no file" : "a dictionary");
    if (!content.empty()) WriteFile(path, content);
    LockedAppend append;
    ASSERT_TRUE(append.Open(path.c_str())) << append.Reason();
    ASSERT_TRUE(append.Write("+", 1) && append.Commit());
    EXPECT_EQ(ReadFile(path), content + "+");
  }
}

TEST(FileLock, AMissingFileIsMadeOnlyWhenAsked) {
  TempDir dir;
  const std::string path = dir / "d.txt";
  FileLock lock;
  EXPECT_FALSE(lock.Acquire(path.c_str(), false, FileLock::Open::kExisting));
  EXPECT_FALSE(lock.Reason().empty());
  EXPECT_FALSE(FileExists(path));
  ASSERT_TRUE(lock.Acquire(path.c_str(), true, FileLock::Open::kAlways)) << lock.Reason();
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(ReadFile(path), "");
}

}  // namespace
