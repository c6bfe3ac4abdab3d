/*
 * Runs ranged reads and writes, folder creation, whole-file images, opening below a held folder,
 * processor counting and folder listing against real files in temporary folders. Three small
 * helpers turn plain arguments into request structures, and the outcome of a request is a byte
 * count or -1. What a write left behind is read back through the test support's own functions, not
 * through the code under test. Two tests change state that outlives them, the current folder and
 * the set of allowed processors, and put it back at their end.
 */
#include "fileio/file_access.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include "fileio/file_image.h"
#include "fileio/folder_list.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// Sets neither buffer nor length, which makes the request a size query: the result is the size of
// the file, not a count of bytes read.
int32_t SizeOf(const std::string& path, uint64_t offset = 0) {
  FileReadRequest r;
  r.fileName = path.c_str();
  r.offset = offset;
  return ReadFileRange(r);
}

// The buffer needs room for length bytes. The result can be smaller than length, so only that many
// bytes of the buffer are from the file.
int32_t ReadInto(const std::string& path, char* buffer, uint64_t offset, uint64_t length) {
  FileReadRequest r;
  r.fileName = path.c_str();
  r.buffer = buffer;
  r.offset = offset;
  r.length = length;
  return ReadFileRange(r);
}

// A length of 0 does not mean an empty write: the data is then measured up to its terminating
// zero, so it must have one.
int32_t Write(const std::string& path, const char* data, uint64_t offset, uint64_t length,
              uint32_t disposition) {
  FileWriteRequest w;
  w.fileName = path.c_str();
  w.buffer = data;
  w.offset = offset;
  w.length = length;
  w.disposition = disposition;
  return WriteFileRange(w);
}

// An empty file gives 0 and a failure gives -1, so a caller has to test for a negative result, not
// for zero.
TEST(ReadFileRange, SizeQueries) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  WriteFile(dir / "ten", "0123456789");
  EXPECT_EQ(SizeOf(dir / "empty"), 0);
  EXPECT_EQ(SizeOf(dir / "ten"), 10);
  EXPECT_EQ(SizeOf(dir / "ten", 7), 10) << "the offset plays no part in a size query";
  EXPECT_EQ(SizeOf(dir / "missing"), -1);
  EXPECT_EQ(SizeOf(dir.path()), -1) << "a folder fails like a missing file";
  FileReadRequest noName;
  EXPECT_EQ(ReadFileRange(noName), -1);
}

TEST(ReadFileRange, RangedReads) {
  TempDir dir;
  WriteFile(dir / "ten", "0123456789");
  char buf[16];
  // The filler shows any byte written beyond the returned count: 4 bytes from offset 2 give "2345"
  // and the fifth must still be '#'.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(ReadInto(dir / "ten", buf, 2, 4), 4);
  EXPECT_EQ(std::string(buf, 5), "2345#");
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(ReadInto(dir / "ten", buf, 7, 10), 3) << "fewer bytes than asked where the file ends";
  EXPECT_EQ(std::string(buf, 4), "789#");
  std::memset(buf, '#', sizeof buf);
  // No refill between these two reads, so the one check below covers both the exact end (10) and
  // an offset far beyond it (50).
  EXPECT_EQ(ReadInto(dir / "ten", buf, 10, 4), 0);
  EXPECT_EQ(ReadInto(dir / "ten", buf, 50, 4), 0);
  EXPECT_EQ(std::string(buf, 4), "####") << "a read at or past the end leaves the buffer alone";
  EXPECT_EQ(ReadInto(dir / "missing", buf, 0, 4), -1);
}

TEST(ReadFileRange, FileOfFourGibibytesOrMoreIsRefused) {
  TempDir dir;
  const std::string big = dir / "big";
  WriteFile(big, "x");
  // Cut to 32 bits this size would be 5, a believable answer for a file that is really over 4 GiB.
  std::filesystem::resize_file(big, (uint64_t{1} << 32) + 5);  // sparse: no data written
  EXPECT_EQ(SizeOf(big), -1) << "only the low 32 bits would be read otherwise";
  char buf[4];
  EXPECT_EQ(ReadInto(big, buf, 0, 4), -1);
}

// Sizes are 32-bit and -1 is the failure: a file of exactly 0xFFFFFFFF bytes cannot be told by
// its size, and is refused as too large with that reason, not with whatever the last error was.
// One byte less is a size like any other.
TEST(ReadFileRange, SizesAtTheTopOfThirtyTwoBits) {
  TempDir dir;
  const std::string big = dir / "big";
  // Setting the error and reading its text back gives the expected wording, whatever the system
  // calls it.
  plat::SetLastErrorTooLarge();
  const std::string tooLarge = plat::LastErrorText();
  for (const uint64_t size : {uint64_t{0xFFFFFFFF}, uint64_t{0xFFFFFFFE}}) {
    SCOPED_TRACE(size);
    WriteFile(big, "x");
    std::filesystem::resize_file(big, size);  // sparse: no data written
    // Clears the error left by the lines above or by an earlier round; otherwise a stale "too
    // large" could satisfy the comparison.
    plat::SetLastErrorCode(0);
    const int64_t got = FileSizeOf(big.c_str());
    if (size == 0xFFFFFFFF) {
      EXPECT_EQ(got, -1);
      EXPECT_EQ(plat::LastErrorText(), tooLarge);
      FileImage image;
      plat::SetLastErrorCode(0);
      EXPECT_FALSE(LoadFileImage(big.c_str(), &image));
      EXPECT_EQ(plat::LastErrorText(), tooLarge);
    } else {
      EXPECT_EQ(got, int64_t{0xFFFFFFFE});
    }
    // The 32-bit limit belongs to the sizes asked for by path. The overload for an open handle
    // reports success apart from the size, so no size has to double as the failure value.
    const plat::FileHandle file = plat::OpenFile(big.c_str(), plat::kGenericRead, plat::kShareRead,
                                                 plat::kOpenExisting, plat::kAttributeNormal);
    ASSERT_NE(file, plat::kInvalidHandle);
    uint64_t handleSize = 0;
    EXPECT_TRUE(FileSizeOf(file, &handleSize)) << "an open file's size has all 64 bits";
    EXPECT_EQ(handleSize, size);
    plat::CloseHandle(file);
  }
}

TEST(ReadFileRange, HookExceptionBecomesFailure) {
  TempDir dir;
  WriteFile(dir / "f", "abc");
  FileReadRequest r;
  const std::string name = dir / "f";
  r.fileName = name.c_str();
  r.getFileSizeHook = [](plat::FileHandle, uint32_t*) -> uint32_t {
    throw std::runtime_error("hook failed");
  };
  EXPECT_EQ(ReadFileRange(r), -1);
}

// The steps build on one file, each starting from what the one before it left.
TEST(WriteFileRange, Dispositions) {
  TempDir dir;
  const std::string f = dir / "f";
  WriteFile(f, "0123456789");
  EXPECT_EQ(Write(f, "ab", 0, 2, plat::kOpenAlways), 2);
  EXPECT_EQ(ReadFile(f), "ab23456789") << "open-always keeps the rest";
  // Four bytes at offset 8 of a 10-byte file: two replace "89" and two are added, which makes 12.
  EXPECT_EQ(Write(f, "WXYZ", 8, 4, plat::kOpenAlways), 4);
  EXPECT_EQ(ReadFile(f), "ab234567WXYZ") << "a write past the end makes the file longer";
  EXPECT_EQ(Write(f, "QRST", 4, 4, plat::kOpenAlways), 4);
  EXPECT_EQ(ReadFile(f), "ab23QRSTWXYZ") << "exactly bytes 4 to 7 change";
  EXPECT_EQ(Write(f, "new", 0, 3, plat::kCreateAlways), 3);
  EXPECT_EQ(ReadFile(f), "new") << "create-always replaces a longer file whole";
}

TEST(WriteFileRange, AppendAndZeroTerminatedLength) {
  TempDir dir;
  const std::string f = dir / "sub-missing-not-needed";
  EXPECT_EQ(Write(f, "abc", kAppendOffset, 0, plat::kOpenAlways), 3) << "creates a missing file";
  // The zero inside the text ends it, so "de" is added after "abc" and "fg" never reaches the
  // file.
  EXPECT_EQ(Write(f, "de\0fg", kAppendOffset, 0, plat::kOpenAlways), 2)
      << "length 0 means the text's own length";
  EXPECT_EQ(ReadFile(f), "abcde");
  EXPECT_EQ(Write(f, "", kAppendOffset, 0, plat::kOpenAlways), 0);
  EXPECT_EQ(ReadFile(f), "abcde");
  EXPECT_EQ(Write(f, "", 0, 0, plat::kCreateAlways), 0);
  EXPECT_TRUE(FileExists(f));
  EXPECT_EQ(ReadFile(f), "") << "an empty write with create-always still empties the file";
  EXPECT_EQ(Write(dir / "fresh", "", 0, 0, plat::kCreateAlways), 0);
  EXPECT_TRUE(FileExists(dir / "fresh"));
}

TEST(WriteFileRange, Failures) {
  TempDir dir;
  // A write by range makes no folders, so a caller needs EnsureDirectoryForFile first or has to
  // use WriteWholeFile.
  EXPECT_EQ(Write(dir / "no/such/folder/f", "abc", 0, 3, plat::kCreateAlways), -1);
  EXPECT_EQ(Write(dir.path(), "abc", 0, 3, plat::kCreateAlways), -1) << "a folder is no file";
  FileWriteRequest noBuffer;
  const std::string f = dir / "f";
  noBuffer.fileName = f.c_str();
  // Create-always would make the file as soon as it was opened, so its absence below shows that
  // the buffer is checked before that.
  noBuffer.disposition = plat::kCreateAlways;
  EXPECT_EQ(WriteFileRange(noBuffer), -1);
  EXPECT_FALSE(FileExists(f)) << "nothing is touched for a null buffer";
  FileWriteRequest noName;
  noName.buffer = "abc";
  EXPECT_EQ(WriteFileRange(noName), -1);
}

TEST(WriteFileRange, ReadOnlyFileIsWrittenAndLeftWritable) {
  TempDir dir;
  const std::string f = dir / "ro";
  WriteFile(f, "old");
  MakeReadOnly(f);
  ASSERT_TRUE(IsReadOnly(f));
  // The read-only mark is lifted for the write and not put back afterwards.
  EXPECT_EQ(Write(f, "new!", 0, 4, plat::kCreateAlways), 4);
  EXPECT_EQ(ReadFile(f), "new!");
  EXPECT_FALSE(IsReadOnly(f));
}

TEST(EnsureDirectoryForFile, CreatesEveryFolderOnTheWay) {
  TempDir dir;
  const std::string path = dir / "out/sub/file.txt";
  // Nonzero means that a folder was made. Zero covers both "already there" and "nothing to make",
  // so it must not be read as a failure.
  EXPECT_NE(EnsureDirectoryForFile(path.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out/sub"));
  EXPECT_EQ(EnsureDirectoryForFile(path.c_str()), 0) << "exists already";

  // Backslashes separate folders on every system here; a POSIX system by itself would take them as
  // part of one long name.
  const std::string backslashed = dir.path() + "\\deep\\er\\file.txt";
  EXPECT_NE(EnsureDirectoryForFile(backslashed.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "deep/er"));
}

TEST(EnsureDirectoryForFile, RelativeAndShortPaths) {
  TempDir dir;
  // Relative paths start from the current folder of the process, so the test moves into its
  // temporary folder and must move back for the tests that follow.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(EnsureDirectoryForFile("file.txt"), 0);
  EXPECT_EQ(EnsureDirectoryForFile("f"), 0);
  EXPECT_EQ(EnsureDirectoryForFile(""), 0);
  EXPECT_EQ(EnsureDirectoryForFile(nullptr), 0);
  // A one-letter first folder is a cut point too, so the file can be written.
  EXPECT_NE(EnsureDirectoryForFile("a\\b\\file.txt"), 0);
  // Looked up before moving back, because "a/b" is relative too.
  const bool made = std::filesystem::is_directory("a/b");
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(made);
  EXPECT_EQ(ListFilesRecursive(dir.path()).size(), 0u) << "folders only, no files";
}

TEST(EnsureDirectoryForFile, LongPathIsHandledWhole) {
  TempDir dir;
  std::string path = dir.path();
  // The thirty names add 800 characters, far beyond the 260 of a classic Windows path, so a path
  // cut to a fixed buffer would miss the last folders.
  for (int i = 0; i < 30; ++i) path += "/folder-with-a-long-name-" + std::to_string(i);
  ASSERT_GT(path.size(), 700u);
  EXPECT_NE(EnsureDirectoryForFile((path + "/f.txt").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(FileImage, ImageIsFileAndFourZeroBytes) {
  TempDir dir;
  WriteFile(dir / "f", B("ab\0c"));
  FileImage image;
  ASSERT_TRUE(LoadFileImage((dir / "f").c_str(), &image));
  EXPECT_EQ(image.size, 4u);
  // The size counts the 4 bytes of the file, including the zero among them; the 4 zeros that
  // follow are readable but not counted.
  EXPECT_EQ(Bytes(image.chars(), 8), B("ab\0c\0\0\0\0"));
  FileImage missing;
  EXPECT_FALSE(LoadFileImage((dir / "nope").c_str(), &missing));
  EXPECT_EQ(missing.data(), nullptr);
}

TEST(FileImage, WholeWriteCreatesFoldersAndHandlesEmptyContent) {
  TempDir dir;
  const std::string f = dir / "x/y/out.bin";
  EXPECT_EQ(WriteWholeFile(f.c_str(), "\0\1\2", 3), 3);
  EXPECT_EQ(ReadFile(f), B("\0\1\2"));
  // Length 0 really means no bytes here, unlike in WriteFileRange, which would measure the text
  // and write all 7 characters.
  EXPECT_EQ(WriteWholeFile(f.c_str(), "ignored", 0), 0);
  EXPECT_TRUE(FileExists(f));
  EXPECT_EQ(ReadFile(f), "");
}

// A file opened below a folder held open is the one the whole path names, and its size comes with
// it; a folder or a missing name fails as OpenFile does. Where no folder can be held (other file
// systems, a Windows build) the whole path is taken.
TEST(OpenFileForReading, BelowAHeldFolderAsByTheWholePath) {
  TempDir dir;
  WriteFile(dir / "top/sub/f.bin", "12345");
  WriteFile(dir / "top/g.bin", "");
  std::filesystem::create_directories(PathOf(dir / "top/sub/folder"));
  const std::string top = dir / "top";
  plat::FolderNames names;
  plat::FileHandle held = plat::kInvalidHandle;
  // An open folder handed back in held is the test's to close, after the last file has been opened
  // below it.
  plat::ListFolderNames({top.c_str()}, &names, &held);
  EXPECT_EQ(held != plat::kInvalidHandle, names.exact);
  struct Case {
    const char* rest;
    int64_t size;  // -1: fails
  };
  const Case cases[] = {
      {"sub/f.bin", 5}, {"sub\\f.bin", 5}, {"g.bin", 0}, {"sub/folder", -1}, {"sub/none", -1},
  };
  // The second round passes no folder, so the same names go by the whole path and must give the
  // same results.
  for (const plat::FileHandle folder : {held, plat::kInvalidHandle}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.rest);
      const std::string path = top + "/" + c.rest;
      // No case has size 99, so an output left unset cannot pass for a right answer.
      uint64_t size = 99;
      const plat::FileHandle file = plat::OpenFileForReading({path.c_str(), folder, c.rest}, &size);
      EXPECT_EQ(file != plat::kInvalidHandle, c.size >= 0);
      if (file == plat::kInvalidHandle) continue;
      EXPECT_EQ(size, static_cast<uint64_t>(c.size));
      // Reading one byte shows that the handle is readable and stands at the start: '1' for
      // "12345", and success with a count of 0 for the empty file.
      char byte = 0;
      uint32_t got = 0;
      EXPECT_TRUE(plat::ReadFile(file, &byte, 1, &got));
      EXPECT_EQ(got, c.size > 0 ? 1u : 0u);
      if (c.size > 0) {
        EXPECT_EQ(byte, '1');
      }
      plat::CloseHandle(file);
    }
  }
  if (held != plat::kInvalidHandle) plat::CloseHandle(held);
}

}  // namespace

#if defined(__linux__)
// A run started on a few of the machine's processors (taskset, a container's set) works in as
// many parts as it has processors, not one for every processor of the machine.
TEST(UsableProcessors, FollowTheProcessorsTheProcessMayRunOn) {
  // The set saved here gives the expected count and is what the last line restores.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
  const auto machine = std::max(1U, std::thread::hardware_concurrency());
  EXPECT_EQ(plat::UsableProcessors(), std::min(static_cast<uint32_t>(CPU_COUNT(&all)), machine));
  // Processor 0 may be outside the allowed set, so the first allowed one is looked up; asking for
  // a forbidden one could fail.
  size_t first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(plat::UsableProcessors(), 1U);
  // Without this the tests that run later on this thread would stay on one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}
#endif

// A folder's files are the game's or the user's own, not the copies apply-patch keeps of the
// originals it replaced, nor a run's temporary files: a pattern or a scan over the folder would
// take those for game files too.
TEST(ListFolderFiles, LeavesOutBackupsOfApplyPatchAndTemporaryFiles) {
  testing_support::TempDir dir;
  // Two names test the limits of the rule: ".hidden" stays although it starts with a dot, and
  // "data/.hmrtext-backup.bin" stays because it only begins like the backup folder's name.
  for (const char* file :
       {"a.bin", "data/b.bin", ".hidden", "data/.hmrtext-backup.bin",
        ".hmrtext-backup/p-20270105-000000/a.bin",
        ".hmrtext-backup/p-20270105-000000/.hmrtext-journal.toml", "data/.hmrtext-1a-p2.tmp"}) {
    testing_support::WriteFile(dir / file, "x");
  }
  std::vector<std::string> listed;
  for (const FolderFile& file : ListFolderFiles(dir.path().c_str())) {
    listed.push_back(file.relative);
  }
  // Sorted so that the comparison does not depend on the order of the listing; '.' comes before
  // letters, so ".hidden" is first.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{".hidden", "a.bin", "data/.hmrtext-backup.bin",
                                              "data/b.bin"}));
}
