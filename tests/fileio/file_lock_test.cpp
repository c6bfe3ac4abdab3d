// A file replaced by another run while this one waits for its lock: the lock, once granted, is on
// the file the path names, so an append goes to the end of the new file, never at the old file's
// size into it.
#include "fileio/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fileio/locked_append.h"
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
