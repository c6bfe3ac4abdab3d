/*
 * Checks copying a byte range between open files, and the replacement files that build on it and
 * change their target only on commit. The parameterised tests run once with the copy made inside
 * the system and once through a buffer, and expect the same bytes and results from both. Failures
 * are brought about by sources that end early, invalid handles, a write fault and a limit on file
 * size; a replacement file's target must then keep its content. A separate test compares the file
 * identity found by inspecting an output path with that of a direct query.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "fileio/write_fault.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// Both ways of copying: inside the system, and through the buffer that other file systems, the
// write fault and a Windows build use.
class CopyFileRangeTest : public ::testing::TestWithParam<bool> {
 protected:
  // The switch is global to the process, so TearDown sets it back and later tests do not inherit
  // the buffer path.
  void SetUp() override { plat::SetCopyThroughBuffer(GetParam()); }
  void TearDown() override { plat::SetCopyThroughBuffer(false); }

  static plat::FileHandle OpenRead(const std::string& path) {
    return plat::OpenFile(path.c_str(), plat::kGenericRead, plat::kShareRead, plat::kOpenExisting,
                          plat::kAttributeNormal);
  }
  // Creating always empties an existing file, so each case below starts with a fresh destination.
  static plat::FileHandle OpenWrite(const std::string& path) {
    return plat::OpenFile(path.c_str(), plat::kGenericWrite, plat::kShareWrite, plat::kCreateAlways,
                          plat::kAttributeNormal);
  }

  TempDir dir_;
};

TEST_P(CopyFileRangeTest, CopiesAtTheDestinationPointerAndLeavesItPastTheBytes) {
  // Larger than the buffer, so the buffer path takes several rounds.
  Bytes source;
  // The i * 7 part alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so a
  // block copied from the wrong place shows up.
  for (uint32_t i = 0; i < (3u << 20) + 7; ++i)
    source.push_back(static_cast<char>(i * 7 + i / 251));
  WriteFile(dir_ / "src", source);
  struct Case {
    const char* what;
    uint64_t offset;
    uint32_t length;
    plat::CopyResult result;
    uint32_t copied;
  };
  const auto size = static_cast<uint32_t>(source.size());
  // Where the source ends early, the bytes it does have are still copied and counted: 20 wanted
  // from 10 before the end give 10 and kSourceFailed. An offset past the end gives 0 and the same
  // result.
  const Case cases[] = {
      {"whole file", 0, size, plat::CopyResult::kCopied, size},
      {"a middle part", 1000001, 2000000, plat::CopyResult::kCopied, 2000000},
      {"nothing", 5, 0, plat::CopyResult::kCopied, 0},
      {"up to the last byte", size - 3, 3, plat::CopyResult::kCopied, 3},
      {"source ends first", size - 10, 20, plat::CopyResult::kSourceFailed, 10},
      {"source ends within a long copy", size - 300000, 400000, plat::CopyResult::kSourceFailed,
       300000},
      {"offset past the end", size + 100, 4, plat::CopyResult::kSourceFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const plat::FileHandle in = OpenRead(dir_ / "src");
    const plat::FileHandle out = OpenWrite(dir_ / "dst");
    ASSERT_NE(in, plat::kInvalidHandle);
    ASSERT_NE(out, plat::kInvalidHandle);
    uint32_t written = 0;
    // Moves the destination pointer to 4, which is where the copy has to begin.
    ASSERT_TRUE(plat::WriteFile(out, "head", 4, &written));
    // No case expects 99, so the check below also proves that the count is set when nothing is
    // copied.
    uint32_t copied = 99;
    EXPECT_EQ(plat::CopyFileRange(in, c.offset, out, c.length, &copied), c.result);
    EXPECT_EQ(copied, c.copied);
    // Lands directly behind the copied bytes only if the copy left the pointer there, after a
    // short copy too.
    ASSERT_TRUE(plat::WriteFile(out, "tail", 4, &written));
    plat::CloseHandle(in);
    plat::CloseHandle(out);
    // An offset past the end would make substr throw, so an empty part is taken without calling
    // it.
    const Bytes part = c.copied == 0 ? Bytes() : source.substr(c.offset, c.copied);
    EXPECT_EQ(ReadFile(dir_ / "dst"), "head" + part + "tail");
  }
  EXPECT_EQ(ReadFile(dir_ / "src"), source);
}

TEST_P(CopyFileRangeTest, FailuresSayWhichSideFailed) {
  WriteFile(dir_ / "src", "0123456789");
  const plat::FileHandle in = OpenRead(dir_ / "src");
  const plat::FileHandle out = OpenWrite(dir_ / "dst");
  uint32_t copied = 99;
  // An invalid source is the source's failure, and the count is set to 0.
  EXPECT_EQ(plat::CopyFileRange(plat::kInvalidHandle, 0, out, 4, &copied),
            plat::CopyResult::kSourceFailed);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(plat::CopyFileRange(in, 0, plat::kInvalidHandle, 4, &copied),
            plat::CopyResult::kWriteFailed);
  {
    WriteFault fault(6);  // a full disk, whichever way the bytes would go
    // Eight bytes are asked for from offset 1, but the disk takes six: "123456" arrives, and the
    // count says so although the copy failed.
    EXPECT_EQ(plat::CopyFileRange(in, 1, out, 8, &copied), plat::CopyResult::kWriteFailed);
    EXPECT_EQ(copied, 6u);
  }
  plat::CloseHandle(in);
  plat::CloseHandle(out);
  EXPECT_EQ(ReadFile(dir_ / "dst"), "123456");
}

// A pipe takes no copy inside the system: the bytes still arrive, through the buffer.
TEST_P(CopyFileRangeTest, DestinationThatIsNoFileStillGetsTheBytes) {
  WriteFile(dir_ / "src", "abcdefgh");
  // On both systems pipe[0] is the end to read from and pipe[1] the end to write to.
  plat::FileHandle pipe[2];
#ifdef _WIN32
  HANDLE ends[2];
  ASSERT_TRUE(::CreatePipe(&ends[0], &ends[1], nullptr, 0));
  for (int i = 0; i < 2; ++i) pipe[i] = reinterpret_cast<plat::FileHandle>(ends[i]);
#else
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  for (int i = 0; i < 2; ++i) pipe[i] = fds[i];
#endif
  const plat::FileHandle in = OpenRead(dir_ / "src");
  uint32_t copied = 0;
  // Five bytes fit into the pipe's own buffer, so the copy can finish before anyone reads from the
  // other end.
  EXPECT_EQ(plat::CopyFileRange(in, 2, pipe[1], 5, &copied), plat::CopyResult::kCopied);
  EXPECT_EQ(copied, 5u);
  char got[8] = {};
  uint32_t read = 0;
  EXPECT_TRUE(plat::ReadFile(pipe[0], got, 5, &read));
  EXPECT_EQ(std::string(got, read), "cdefg");
  plat::CloseHandle(in);
  plat::CloseHandle(pipe[0]);
  plat::CloseHandle(pipe[1]);
}

TEST_P(CopyFileRangeTest, ReplacementFileCopiesAtOffsetsAndFailsWhenTheSourceEndsEarly) {
  WriteFile(dir_ / "src", "0123456789");
  WriteFile(dir_ / "t", "old");
  const plat::FileHandle in = OpenRead(dir_ / "src");
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open((dir_ / "t").c_str(), ReplacementFile::Folders::kMake));
    EXPECT_TRUE(file.WriteAt(0, "<", 1));
    // Takes "3456" from offset 3 of the source to places 1 to 4, between the two brackets.
    EXPECT_EQ(file.CopyAt(1, in, 3, 4), plat::CopyResult::kCopied);
    EXPECT_TRUE(file.WriteAt(5, ">", 1));
    // Place 6 is never written and reads as a zero byte, with "01" behind it at 7 and 8.
    EXPECT_EQ(file.CopyAt(7, in, 0, 2), plat::CopyResult::kCopied);  // past a gap
    EXPECT_TRUE(file.Commit());
  }
  EXPECT_EQ(Hex(ReadFile(dir_ / "t")), Hex(B("<3456>\0"
                                             "01")));
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open((dir_ / "t").c_str(), ReplacementFile::Folders::kMake));
    // Only two of the five bytes exist. The shortfall spoils the whole file: it is no longer
    // writable, and Commit refuses, so the target keeps what the first block committed.
    EXPECT_EQ(file.CopyAt(0, in, 8, 5), plat::CopyResult::kSourceFailed);
    EXPECT_FALSE(file.Writable());
    EXPECT_FALSE(file.Commit());
  }
  plat::CloseHandle(in);
  EXPECT_EQ(Hex(ReadFile(dir_ / "t")), Hex(B("<3456>\0"
                                             "01")));
  // Neither the committed nor the failed file may leave a temporary file in the folder.
  EXPECT_EQ(ListFilesRecursive(dir_.path()), (std::vector<std::string>{"src", "t"}));
}

// Gathered or not (the buffer path gathers nothing), the pieces land where they were written: many
// short ones, a copy longer than what is gathered at once, a write back at an earlier place.
TEST_P(CopyFileRangeTest, GatheredPiecesComeOutAsIfWrittenOneByOne) {
  Bytes source;
  for (uint32_t i = 0; i < (3u << 20) + 7; ++i) source.push_back(static_cast<char>(i * 5 + i / 97));
  WriteFile(dir_ / "src", source);
  WriteFile(dir_ / "t", "old");
  const auto size = static_cast<uint32_t>(source.size());
  const plat::FileHandle in = OpenRead(dir_ / "src");
  Bytes expected = "HEAD";
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open((dir_ / "t").c_str(), ReplacementFile::Folders::kMake));
    // Asked for after Open and before the first write, so that all the pieces can be gathered.
    file.GatherWrites();
    EXPECT_TRUE(file.WriteAt(0, "HEAD", 4));
    for (uint32_t i = 0; i < 700; ++i) {
      // Half way through, a copy of more than 3 MiB comes between the short pieces, which must
      // keep their order around it.
      if (i == 350) {
        EXPECT_EQ(file.CopyAt(expected.size(), in, 0, size), plat::CopyResult::kCopied);
        expected += source;
      }
      const std::string head = "<" + std::to_string(i) + ">";
      EXPECT_TRUE(file.WriteAt(expected.size(), head.data(), static_cast<uint32_t>(head.size())));
      expected += head;
      // Offsets go up in steps of 4099, and lengths lie between 0 and 4999. The first round copies
      // nothing, and round 40 copies 240 bytes from offset 163960.
      const uint32_t offset = i * 4099 % size;
      const uint32_t length = std::min(i * 131 % 5000, size - offset);
      EXPECT_EQ(file.CopyAt(expected.size(), in, offset, length), plat::CopyResult::kCopied);
      expected += source.substr(offset, length);
    }
    // Goes back over a byte written at the start, turning "HEAD" into "HeAD"; the later write must
    // win, whether or not the first has gone out.
    EXPECT_TRUE(file.WriteAt(1, "e", 1));
    expected[1] = 'e';
    // Begins three bytes behind the end, and the gap must come out as zeros.
    EXPECT_EQ(file.CopyAt(expected.size() + 3, in, 10, 2), plat::CopyResult::kCopied);
    expected += B("\0\0\0") + source.substr(10, 2);
    EXPECT_TRUE(file.Writable());
    EXPECT_TRUE(file.Commit());
  }
  EXPECT_TRUE(ReadFile(dir_ / "t") == expected);
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open((dir_ / "t").c_str(), ReplacementFile::Folders::kMake));
    file.GatherWrites();
    EXPECT_TRUE(file.WriteAt(0, "abc", 3));
    // Ten bytes are left where 5000 are wanted. CopyAt itself must report this, even while writes
    // are being gathered, and not leave it to Commit.
    EXPECT_EQ(file.CopyAt(3, in, size - 10, 5000), plat::CopyResult::kSourceFailed);
    EXPECT_FALSE(file.Writable());
    EXPECT_FALSE(file.Commit());
  }
  plat::CloseHandle(in);
  // The target still has the content of the first commit, without a trace of "abc".
  EXPECT_TRUE(ReadFile(dir_ / "t") == expected);
  EXPECT_EQ(ListFilesRecursive(dir_.path()), (std::vector<std::string>{"src", "t"}));
}

// A file that may grow no further: the bytes gathered so far cannot all go out, and the file
// fails with the system's reason, leaving the target as it was.
TEST_P(CopyFileRangeTest, GatheredBytesThatCannotGoOutFailTheFile) {
  SKIP_ON_WINDOWS("no limit on a file's size to set there");
#ifndef _WIN32
  // The source is larger than the limit set below, so it has to be written before that.
  WriteFile(dir_ / "src", Bytes(3u << 20, 's'));
  WriteFile(dir_ / "t", "old");
  const plat::FileHandle in = OpenRead(dir_ / "src");
  rlimit kept{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
  // Going over the size limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
  // the write fail with an error that the code under test can handle.
  const auto keptSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = kept;
  // Lowers just the soft limit, to 1 MiB, so that it can be raised again afterwards.
  limit.rlim_cur = 1u << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  plat::CopyResult result;
  bool committed = true;
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open((dir_ / "t").c_str(), ReplacementFile::Folders::kMake));
    file.GatherWrites();
    file.WriteAt(0, "head", 4);
    // Three times what the file may hold, so the bytes cannot all go out. The result is kept and
    // checked later.
    result = file.CopyAt(4, in, 0, 3u << 20);
    committed = file.Commit();
  }
  ::setrlimit(RLIMIT_FSIZE, &kept);
  // Limit and signal hold for the whole process, so both are put back before the results are
  // checked.
  std::signal(SIGXFSZ, keptSignal);
  plat::CloseHandle(in);
  EXPECT_EQ(result, plat::CopyResult::kWriteFailed);
  EXPECT_FALSE(committed);
  EXPECT_EQ(ReadFile(dir_ / "t"), "old");
  EXPECT_EQ(ListFilesRecursive(dir_.path()), (std::vector<std::string>{"src", "t"}));
#endif
}

// Runs every TEST_P above once for each value; the function gives the two runs readable names in
// place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Paths, CopyFileRangeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ThroughBuffer" : "InsideTheSystem";
                         });

// One look at an output path also tells which file is there, as GetFileId would.
TEST(InspectOutputTarget, GivesTheIdentityOfWhatIsThere) {
  SKIP_ON_WINDOWS("symbolic links need a privilege there (and wine makes none)");
  TempDir dir;
  WriteFile(dir / "file", "x");
  namespace fs = std::filesystem;
  fs::create_symlink(PathOf(dir / "file"), PathOf(dir / "link"));
  fs::create_symlink(PathOf(dir / "missing"), PathOf(dir / "dangling"));
  // The link must give the identity of the file it points to, and "." stands for a folder, which
  // counts as something there too.
  for (const char* name : {"file", "link", "."}) {
    SCOPED_TRACE(name);
    plat::OutputTarget target;
    plat::InspectOutputTarget((dir / name).c_str(), &target);
    plat::FileId id;
    ASSERT_TRUE(plat::GetFileId((dir / name).c_str(), &id));
    EXPECT_NE(target.kind, plat::OutputTarget::Kind::kNothing);
    EXPECT_EQ(target.id, id);
  }
  // A link whose target is missing counts as nothing there, and so does a path that goes on below
  // a plain file. GetFileId must agree by failing for each.
  for (const char* name : {"missing", "dangling", "file/below"}) {
    SCOPED_TRACE(name);
    plat::OutputTarget target;
    plat::InspectOutputTarget((dir / name).c_str(), &target);
    plat::FileId id;
    EXPECT_FALSE(plat::GetFileId((dir / name).c_str(), &id));
    EXPECT_EQ(target.kind, plat::OutputTarget::Kind::kNothing);
  }
}

}  // namespace
