/*
 * Checks that a target file is replaced as a whole or not at all. Bytes go to a temporary file
 * beside the target, and only a successful commit puts them under the target's name; a device is
 * the exception and is written in place. The tests follow the order the class needs: open, then
 * write or hand over the path, then commit, discard or let the object go. They then read the
 * target for its content and list the folder for leftovers. That list holds files and not folders,
 * so an empty folder left behind does not show in it.
 */
#include "fileio/replacement_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/file_image.h"
#include "fileio/platform.h"
#include "fileio/write_fault.h"
#include "support/test_support.h"

namespace {

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

using namespace testing_support;
namespace fs = std::filesystem;

// Gives the count of bytes written, or -1 on failure, which is what the tests compare with. The
// size is narrowed to 32 bits, so content must stay below 4 GiB.
int32_t WriteWhole(const std::string& path, const Bytes& content) {
  return WriteWholeFile(path.c_str(), content.data(), static_cast<uint32_t>(content.size()));
}

#ifndef _WIN32
// Follows symbolic links, as stat does. A failed stat gives ~0u, which no value masked with 07777
// can equal, so a missing file never passes for one with the expected mode.
unsigned Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}
#endif

// A write that fails anywhere leaves the target as it was and no temporary file: the disk fills
// before the first byte, after one, halfway, one byte short.
TEST(ReplacementFile, WriteFailingMidwayLeavesTheTargetAsItWas) {
  // Twelve bytes, so each budget below, 11 at most, runs out before the content is complete.
  const Bytes content = "new content!";
  for (const uint64_t budget : {uint64_t{0}, uint64_t{1}, uint64_t{6}, uint64_t{11}}) {
    SCOPED_TRACE(budget);
    TempDir dir;
    WriteFile(dir / "old.bin", "old content, longer than the new one");
    {
      // The fault is for the whole process, so it lives in its own block and is lifted before the
      // checks that follow.
      WriteFault fault(budget);
      EXPECT_EQ(WriteWhole(dir / "old.bin", content), -1);
      EXPECT_EQ(WriteWhole(dir / "new.bin", content), -1);
      // The folder sub does not exist yet, so this also takes the path that has to make folders
      // before it can write.
      EXPECT_EQ(WriteWhole(dir / "sub/new.bin", content), -1);
    }
    EXPECT_EQ(ReadFile(dir / "old.bin"), "old content, longer than the new one");
    EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"old.bin"});
  }
}

// The package writer's pattern: writes at offsets, a later one failing.
TEST(ReplacementFile, FailedWriteAtAnOffsetFailsTheCommit) {
  TempDir dir;
  WriteFile(dir / "t", "old");
  ReplacementFile file;
  ASSERT_TRUE(file.Open((dir / "t").c_str(), ReplacementFile::Folders::kMake));
  EXPECT_TRUE(file.WriteAt(0, "head", 4));
  EXPECT_TRUE(file.WriteAt(10, "far", 3));
  {
    // Two bytes are let out and six are asked for, so this write breaks off. The fault is gone
    // after the block: the refusals below come from what the file remembers, not from a disk that
    // is still full.
    WriteFault fault(2);
    EXPECT_FALSE(file.WriteAt(4, "middle", 6));
  }
  EXPECT_FALSE(file.Writable());
  EXPECT_FALSE(file.WriteAt(4, "m", 1)) << "a failed file takes no more writes";
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(ReadFile(dir / "t"), "old");
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"t"});
}

TEST(ReplacementFile, WritesAtOffsetsMakeTheWholeFile) {
  TempDir dir;
  WriteFile(dir / "t", "a much longer old file");
  ReplacementFile file;
  ASSERT_TRUE(file.Open((dir / "t").c_str(), ReplacementFile::Folders::kMake));

  EXPECT_TRUE(file.WriteAt(0, "0123", 4));
  // Bytes 0 to 3 are there so far, so this leaves 4 to 7 unwritten.
  EXPECT_TRUE(file.WriteAt(8, "89", 2));  // past the end: the gap reads as zeros
  EXPECT_TRUE(file.WriteAt(2, "ab", 2));
  // An empty write at the very end succeeds and adds nothing: the file stays 10 bytes long.
  EXPECT_TRUE(file.WriteAt(10, "", 0));
  EXPECT_EQ(ReadFile(dir / "t"), "a much longer old file") << "untouched until the commit";
  EXPECT_TRUE(file.Commit());
  // Ten bytes: "01", then "ab" written over "23", four zeros, "89". The old file had 22, so a tail
  // left from it would show. In the literal the last \0 ends before the 8, which is no octal
  // digit. Hex makes the zeros visible in a failure.
  EXPECT_EQ(Hex(ReadFile(dir / "t")), Hex(B("01ab\0\0\0\089")));
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"t"});
}

TEST(ReplacementFile, UncommittedFileLeavesNothingBehind) {
  TempDir dir;
  WriteFile(dir / "t", "old");
  {
    // Goes out of scope without a commit, so the destructor alone has to remove the temporary
    // file.
    ReplacementFile file;
    ASSERT_TRUE(file.Open((dir / "t").c_str(), ReplacementFile::Folders::kMake));
    EXPECT_TRUE(file.WriteAt(0, "new", 3));
  }
  ReplacementFile discarded;
  ASSERT_TRUE(discarded.Open((dir / "t").c_str(), ReplacementFile::Folders::kMake));
  discarded.Discard();
  // A commit after a discard has to fail and leave the old file in place.
  EXPECT_FALSE(discarded.Commit());
  EXPECT_EQ(ReadFile(dir / "t"), "old");
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"t"});
}

// Many outputs go to one folder at a time, from this process and others.
TEST(ReplacementFile, TemporaryFilesNeverShareAName) {
  TempDir dir;
  ReplacementFile first;
  ReplacementFile second;
  ASSERT_TRUE(first.Open((dir / "t").c_str(), ReplacementFile::Folders::kMake));
  ASSERT_TRUE(second.Open((dir / "t").c_str(), ReplacementFile::Folders::kMake));
  const std::vector<std::string> temps = ListFilesRecursive(dir.path());
  ASSERT_EQ(temps.size(), 2u) << "two files, side by side in the target's folder";
  // Names already taken, as by runs that were killed, are passed over: the ten names after
  // those of the two, which differ only in the count before ".tmp".
  const size_t dash = temps[0].rfind('-') + 1;
  // The listing need not give the two in the order they were opened, so the larger count is taken;
  // the names made below then start past both.
  const unsigned long count = std::max(std::stoul(temps[0].substr(dash), nullptr, 16),
                                       std::stoul(temps[1].substr(dash), nullptr, 16));
  for (unsigned long n = count + 1; n <= count + 10; ++n) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lx.tmp", n);
    WriteFile(dir / (temps[0].substr(0, dash) + hex), "left behind");
  }
  ReplacementFile third;
  ASSERT_TRUE(third.Open((dir / "t").c_str(), ReplacementFile::Folders::kMake));
  // Two open files, ten left behind and the third one's own: had it taken over an existing name,
  // there would be 12.
  EXPECT_EQ(ListFilesRecursive(dir.path()).size(), 13u);
  EXPECT_TRUE(first.WriteAt(0, "1", 1));
  EXPECT_TRUE(second.WriteAt(0, "2", 1));
  EXPECT_TRUE(third.WriteAt(0, "3", 1));
  // Committed out of the order of opening: the last commit decides the content, so the target ends
  // as "3".
  EXPECT_TRUE(second.Commit());
  EXPECT_TRUE(first.Commit());
  EXPECT_TRUE(third.Commit());
  EXPECT_EQ(ReadFile(dir / "t"), "3");
  // The ten left behind and the target. A commit removes no temporary file but its own.
  EXPECT_EQ(ListFilesRecursive(dir.path()).size(), 11u);
}

// hmrdict's TXT writer opens the file by its name.
TEST(ReplacementFile, WritersByNameFillTheFileTheyAreHandedOver) {
  TempDir dir;
  WriteFile(dir / "t", "old");
  ::chmod((dir / "t").c_str(), 0600);
  // The first round drops the file without a commit, the second commits. If the first round's
  // bytes were still there, the second would append to them and the result would be longer than
  // "newer".
  for (const bool commit : {false, true}) {
    ReplacementFile file;
    ASSERT_TRUE(file.Open((dir / "t").c_str(), ReplacementFile::Folders::kMustExist));
    const std::string path = file.HandOverPath();
    EXPECT_NE(path, dir / "t");
    EXPECT_EQ(AppendBytes(path.c_str(), "new", 3), 3);
    EXPECT_EQ(AppendBytes(path.c_str(), "er", 2), 2);
    if (commit) {
      EXPECT_TRUE(file.Commit());
    }
  }
  EXPECT_EQ(ReadFile(dir / "t"), "newer");
#ifndef _WIN32
  EXPECT_EQ(Mode(dir / "t"), 0600u);
#endif
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"t"});

  ReplacementFile device;
  ASSERT_TRUE(device.Open(kNullDevice, ReplacementFile::Folders::kMustExist));
  // A device has no temporary file to hand over, so the writer gets the device's own name.
  EXPECT_EQ(device.HandOverPath(), kNullDevice);
  EXPECT_TRUE(device.Commit());
}

TEST(ReplacementFile, ReplacedFileKeepsItsPermissionsAndStaysWritable) {
  SKIP_ON_WINDOWS("POSIX permission bits; read-only there is an attribute (FileAccess tests)");
#ifndef _WIN32
  TempDir dir;
  // The mask can only be read by setting it, so it is set to 0 and put back at once; files made in
  // between would get wider permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    const char* what;
    unsigned before;  // 0: no file yet
    unsigned after;
  };
  // Replacing keeps the bits but adds write permission for the owner, so 0444 becomes 0644. A new
  // file gets what the mask leaves of 0666: with a mask of 022 that is 0644.
  const Case cases[] = {
      {"read-only", 0444, 0644},
      {"private", 0600, 0600},
      {"executable", 0750, 0750},
      {"new file", 0, 0666u & ~mask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string t = dir / c.what;
    if (c.before != 0) {
      WriteFile(t, "old");
      ::chmod(t.c_str(), c.before);
    }
    EXPECT_EQ(WriteWhole(t, "new"), 3);
    EXPECT_EQ(ReadFile(t), "new");
    EXPECT_EQ(Mode(t), c.after);
  }
#endif
}

TEST(ReplacementFile, SymbolicLinkStaysAndTheFileBehindItIsReplaced) {
  SKIP_ON_WINDOWS("symbolic links need a privilege there (and wine makes none)");
  TempDir dir;
  fs::create_directories(dir / "real");
  WriteFile(dir / "real/file", "old");
  fs::create_symlink(dir / "real/file", dir / "link");
  EXPECT_EQ(WriteWhole(dir / "link", "new"), 3);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "real/file"), "new");

  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_EQ(WriteWhole(dir / "dangling", "made"), 4);
  EXPECT_FALSE(fs::is_symlink(dir / "dangling")) << "a link that leads nowhere makes way";
  EXPECT_EQ(ReadFile(dir / "dangling"), "made");
  EXPECT_EQ(ListFilesRecursive(dir / "real"), std::vector<std::string>{"file"});
  // Counts every entry at the top, links included: real, link and dangling. A temporary file, or a
  // file made at the dangling link's destination, would be a fourth.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(ReplacementFile, TargetsThatAreNoOrdinaryFile) {
  EXPECT_EQ(WriteWhole(kNullDevice, "discarded"), 9) << "a device is written to directly";
#ifndef _WIN32
  EXPECT_TRUE(fs::is_character_file(kNullDevice));
#endif

  TempDir dir;
  fs::create_directories(dir / "folder");
  WriteFile(dir / "folder/inside", "x");
  EXPECT_EQ(WriteWhole(dir / "folder", "y"), -1);
  EXPECT_EQ(WriteWhole("", "y"), -1);
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"folder/inside"});
}

TEST(ReplacementFile, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  ReplacementFile file;
  ASSERT_TRUE(file.Open((dir / "t").c_str(), ReplacementFile::Folders::kMake));
  EXPECT_TRUE(file.WriteAt(0, "new", 3));
  // A file cannot be renamed onto a folder, so the commit gets as far as its last step and fails
  // there.
  fs::create_directories(dir / "t/busy");  // the name is taken by a folder meanwhile
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(fs::is_directory(dir / "t/busy"));
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{});
}

TEST(ReplacementFile, MissingFoldersAreMadeOnlyWhenAsked) {
  TempDir dir;
  ReplacementFile file;
  // The same object is opened again below: a failed Open leaves it fit for another try.
  EXPECT_FALSE(file.Open((dir / "a/b/t").c_str(), ReplacementFile::Folders::kMustExist));
  EXPECT_FALSE(fs::exists(dir / "a"));
  // Backslashes count as folder separators on every platform, so the file is found at a/b/t.
  ASSERT_TRUE(file.Open((dir / "a\\b\\t").c_str(), ReplacementFile::Folders::kMake));
  EXPECT_TRUE(file.WriteAt(0, "t", 1));
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(dir / "a/b/t"), "t");
}

#ifndef _WIN32
// A folder the system refuses to make (under /sys even root may not) is reported with the
// system's reason, not as the "No such file or directory" of the folders below it.
TEST(ReplacementFile, AFolderThatCannotBeMadeIsReportedWithTheSystemsReason) {
  const char probe[] = "/sys/hmrtext-probe";
  if (::mkdir(probe, 0777) == 0) ::rmdir(probe);
  // ENOENT is skipped too: its text is the very one the test has to tell apart from the real
  // reason.
  if (errno == 0 || errno == ENOENT || errno == EEXIST) GTEST_SKIP() << "no folder is refused";
  // Copied before any other call can change errno or the buffer strerror returns.
  const std::string refused = std::strerror(errno);
  // One path whose own folder is refused, and one where the refusal comes two levels above the
  // last folder.
  for (const std::string path : {"/sys/hmrtext-probe/out.bin", "/sys/hmrtext-probe/a/b/out.bin"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(WriteWhole(path, "x"), -1);
    EXPECT_EQ(plat::LastErrorText(), refused);
  }
}
#endif

// An output begun early as a copy of its input ends as the file WriteWholeFile writes, whatever
// stood at the target, and leaves nothing behind when it goes unwritten. It is begun (a temporary
// file stands beside the target meanwhile) only for a large file whose folder exists and whose
// input holds the bytes, where the system copies them itself.
TEST(EarlyWholeFile, EndsAsTheWholeFileAndLeavesNothingUnwritten) {
  const uint32_t size = EarlyWholeFile::kMinimumSize;
  Bytes patched(size, 'g');
  // The input is all 'g', so a plain copy of it differs from this at both ends and cannot pass for
  // the written file.
  patched[0] = 'P';
  patched[size - 1] = 'E';
  const bool copies = plat::CopiesInsideSystem();
  struct Case {
    const char* name;
    const char* target;
    Bytes standing;  // at the target before; empty: nothing
    uint32_t inputSize;
    uint32_t size;
    bool begun;
  };
  // The first two cases begin a copy where the system can make one; each of the others breaks one
  // condition. The standing file is 10 bytes longer than the new one, so a tail left over would
  // show.
  const Case cases[] = {
      {"a new file", "out/t", "", size, size, copies},
      {"over a longer file", "out/t", Bytes(size + 10, 'x'), size, size, copies},
      {"a missing folder", "new/sub/t", "", size, size, false},
      {"an input shorter than the size", "out/t", "", size - 1, size, false},
      {"a small file", "out/t", "", size, size - 1, false},
  };
  for (const Case& c : cases) {
    for (const bool written : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (written ? ", written" : ", unwritten"));
      TempDir dir;
      WriteFile(dir / "in", Bytes(c.inputSize, 'g'));
      fs::create_directories(dir / "out");
      if (!c.standing.empty()) WriteFile(dir / c.target, c.standing);
      const std::vector<std::string> before = ListFilesRecursive(dir.path());
      const std::string target = dir / c.target;
      {
        // The block ends the object's life before the checks, so the unwritten case tests what its
        // destructor leaves.
        EarlyWholeFile file;
        file.Begin(target.c_str(), (dir / "in").c_str(), c.size);
        EXPECT_EQ(ListFilesRecursive(dir.path()).size(), before.size() + (c.begun ? 1 : 0));
        if (written) {
          EXPECT_EQ(file.Write(target.c_str(), patched.data(), c.size), int32_t(c.size));
        }
      }
      if (written) {
        // For the small file the cut drops the final 'E', so there only the first byte differs
        // from the input.
        EXPECT_EQ(ReadFile(target), patched.substr(0, c.size));
        EXPECT_TRUE(fs::is_regular_file(target));
      } else {
        EXPECT_EQ(ListFilesRecursive(dir.path()), before);
      }
    }
  }
  // With a device as input and target, the write still reports the full size and the device is not
  // replaced by a regular file.
  EarlyWholeFile device;
  device.Begin(kNullDevice, kNullDevice, size);
  EXPECT_EQ(device.Write(kNullDevice, patched.data(), size), int32_t(size));
  EXPECT_FALSE(fs::is_regular_file(kNullDevice));
}

}  // namespace
