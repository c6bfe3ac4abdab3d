// Replacement files whose temporary files go to a run's own folder: there while they are
// written, renamed from there into place, and beside the target where the folder lies on another
// file system, which no rename reaches.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

TEST(TemporaryFolder, TemporaryFilesWaitThereUnlessOnAnotherFileSystem) {
  TempDir dir;
  const std::string run = dir / "run";
  std::filesystem::create_directories(PathOf(run));
  plat::FileId id;
  ASSERT_TRUE(plat::GetFileId(run.c_str(), &id));
  const struct {
    const char* name;
    uint64_t device;
    bool inRunFolder;
  } kCases[] = {
      {"same", id.device, true},
      {"other", id.device + 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TemporaryFolder temporaries{run, c.device};
    // Its folder is missing: made on the way, as without a folder for the temporary files.
    const std::string target = dir / (std::string("out/") + c.name + "/x.bin");
    ReplacementFile file;
    ASSERT_TRUE(file.Open(target.c_str(), ReplacementFile::Folders::kMake,
                          ReplacementFile::Flush::kBeforeReplacing, &temporaries));
    ASSERT_TRUE(file.WriteAt(0, "new", 3));
    EXPECT_EQ(ListFilesRecursive(run).size(), c.inRunFolder ? 1U : 0U);
    EXPECT_EQ(ListFilesRecursive(dir / "out/" + c.name).size(), c.inRunFolder ? 0U : 1U);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(ListFilesRecursive(run), std::vector<std::string>{});
    EXPECT_EQ(ListFilesRecursive(dir / "out/" + c.name), std::vector<std::string>{"x.bin"});
  }

  // Given up, or written whole: nothing stays in the folder, and an old file stays as it was.
  const TemporaryFolder temporaries{run, id.device};
  const std::string old = dir / "out/same/x.bin";
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open(old.c_str(), ReplacementFile::Folders::kMustExist,
                          ReplacementFile::Flush::kBeforeReplacing, &temporaries));
    ASSERT_TRUE(file.WriteAt(0, "discarded", 9));
  }
  EXPECT_EQ(ReadFile(old), "new");
  EXPECT_EQ(WriteWholeFile(old.c_str(), "whole", 5, ReplacementFile::Flush::kNever, &temporaries),
            5);
  EXPECT_EQ(ReadFile(old), "whole");
  EXPECT_EQ(ListFilesRecursive(run), std::vector<std::string>{});
}

}  // namespace
