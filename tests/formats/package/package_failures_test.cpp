// What commands 4 and 9 say when they cannot do all of their job: the exit code, one line on
// standard error naming the file (and member), and every existing file left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fileio/outcome.h"
#include "formats/package/package_builder.h"
#include "formats/package/package_rebuild.h"
#include "formats/package/package_unpack.h"
#include "support/test_support.h"

namespace package_test {
namespace {

using testing_support::B;
using testing_support::FileExists;
using testing_support::Hex;
using testing_support::ListFilesRecursive;
using testing_support::ReadFile;
using testing_support::RunHmrtextInProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Lines(const std::string& text) {
  size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

TEST(RebuildFailures, RefusedBeforeAnythingIsWritten) {
  const Bytes package = BuildPackage({Stored("a.txt", "alpha"), Deflated("sub\\b.txt", "beta")});
  struct Case {
    const char* what;
    void (*prepare)(const std::string& dir);
    std::string named;   // the path the line names, below the test's folder
    const char* reason;  // part of the line (see Printed)
  };
  const Case cases[] = {
      {"replacement folder missing", [](const std::string&) {}, "rep", "No such file or directory"},
      {"replacement folder is a file", [](const std::string& dir) { WriteFile(dir + "/rep", "x"); },
       "rep", "not a folder"},
      {"replacement of 4 GiB",
       [](const std::string& dir) {
         WriteFile(dir + "/rep/sub/b.txt", "");
         std::filesystem::resize_file(dir + "/rep/sub/b.txt", uint64_t{1} << 32);
       },
       testing_support::ShownPath("rep\\sub\\b.txt"), "larger than a member can be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "game.pak", package);
    WriteFile(dir / "old.pak", "an earlier output");
    c.prepare(dir.path());
    const std::vector<std::string> before = ListFilesRecursive(dir.path());
    for (const std::string output : {"old.pak", "new/new.pak"}) {
      const auto run = RunHmrtextInProcess({"4", "game.pak", "rep", output}, dir.path());
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(Lines(run.err), 1u) << run.err;
      EXPECT_TRUE(Contains(run.err, std::string("'") + c.named + "'")) << run.err;
      EXPECT_TRUE(Contains(run.err, testing_support::Printed(c.reason))) << run.err;
    }
    EXPECT_EQ(ListFilesRecursive(dir.path()), before);
    EXPECT_EQ(ReadFile(dir / "old.pak"), "an earlier output");
    EXPECT_EQ(ReadFile(dir / "game.pak"), package);
  }
}

// Files that replace nothing are named, with the member they may have been meant for; the
// package is still right, so the exit code is 0.
TEST(RebuildFailures, FilesMatchingNoMemberAreNamed) {
  TempDir dir;
  WriteFile(dir / "game.pak",
            BuildPackage({Stored("Text\\Story.txt", "old story"), Stored("sub\\b.txt", "beta"),
                          Stored("c.txt", "gamma")}));
  WriteFile(dir / "rep/c.txt", "new gamma");
  WriteFile(dir / "rep/text/story.TXT", "case");       // differs in case only
  WriteFile(dir / "rep/other/B.txt", "folder");        // in another folder
  WriteFile(dir / "rep/nothing.bin", "no such name");  // nothing like it
  const auto run = RunHmrtextInProcess({"4", "game.pak", "rep", "new.pak"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
#ifdef _WIN32
  // Names that differ only in case name one file there: story.TXT replaces its member. The
  // folder's files are named as the system spells them.
  EXPECT_EQ(Lines(run.err), 3u) << run.err;
  EXPECT_FALSE(Contains(run.err, "story.TXT")) << run.err;
  EXPECT_TRUE(Contains(run.err, "'rep\\other\\B.txt'"));
  const std::string nothing = "'rep\\nothing.bin'";
  const char* counts = "2 members replaced, 1 carried over";
#else
  EXPECT_EQ(Lines(run.err), 4u) << run.err;
  EXPECT_TRUE(Contains(run.err, "'rep/text/story.TXT'"));
  EXPECT_TRUE(Contains(run.err, "perhaps meant for member 'Text/Story.txt'")) << run.err;
  EXPECT_TRUE(Contains(run.err, "'rep/other/B.txt'"));
  const std::string nothing = "'rep/nothing.bin'";
  const char* counts = "1 member replaced, 2 carried over";
#endif
  EXPECT_TRUE(Contains(
      run.err, "perhaps meant for member '" + testing_support::ShownPath("sub\\b.txt") + "'"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, nothing + ": matches no member of the package; it was not used" +
                                    testing_support::kEol))
      << run.err;
  EXPECT_TRUE(Contains(run.err, counts)) << run.err;
  EXPECT_TRUE(FileExists(dir / "new.pak"));
}

// Whether every file of the folder replaced a member may be settled from the names read for the
// look-ups; each file left over is named all the same, wherever it lies.
TEST(RebuildFailures, FilesLeftOverAreNamedWhereverTheyLie) {
  struct Case {
    std::vector<const char*> files;    // below rep/
    std::vector<const char*> members;  // each with its own file, or none
    const char* named;                 // the file left over, or null
    bool emptyFolder = false;          // rep/empty, which no member reaches
  };
  const Case cases[] = {
      {{"a/x.bin", "a/y.bin", "b/z.bin"}, {"a\\x.bin", "a\\y.bin", "b\\z.bin"}, nullptr},
      {{"a/x.bin"}, {"a\\x.bin"}, nullptr, true},
#ifndef _WIN32
      {{"a/x.bin", "a/y.bin"}, {"a\\x.bin", "a\\\\y.bin"}, nullptr},  // "a//y.bin" is a/y.bin
#endif
      {{"a/x.bin", "a/w.bin"}, {"a\\x.bin"}, "w.bin", true},  // beside a file used
      {{"a/x.bin", "b/c/w.bin"}, {"a\\x.bin"}, "w.bin"},      // in folders no member reaches
      {{"a/x.bin", "w.bin"}, {"a\\x.bin", "a\\v.bin"}, "w.bin"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.emptyFolder) {
      std::filesystem::create_directories(std::filesystem::path(dir.path()) / "rep" / "empty");
    }
    for (const char* file : c.files) WriteFile(dir / (std::string("rep/") + file), "new");
    std::vector<PackageMember> members;
    for (const char* member : c.members) members.push_back(Stored(member, "old"));
    WriteFile(dir / "game.pak", BuildPackage(members));
    const auto run = RunHmrtextInProcess({"4", "game.pak", "rep", "new.pak"}, dir.path());
    SCOPED_TRACE(c.members.front());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.err), c.named != nullptr ? 2u : 1u) << run.err;
    if (c.named != nullptr) {
      EXPECT_TRUE(Contains(run.err, std::string(c.named) + "': matches no member")) << run.err;
    }
  }
}

// The output folder is a file: no member can be written. Compressed members keep their line
// (they did inflate), and every member gets a line on standard error.
TEST(UnpackFailures, MembersThatCannotBeWrittenAreReported) {
  TempDir dir;
  WriteFile(dir / "game.pak", BuildPackage({Stored("a.txt", "alpha"), Deflated("b.txt", "beta"),
                                            Stored("c\\d.txt", "delta")}));
  WriteFile(dir / "out", "a file where the folder should be");
  const auto run = RunHmrtextInProcess({"9", "game.pak", "out"}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Hex(run.out), Hex(kUnpackOkLine));
  for (const std::string& member :
       std::vector<std::string>{"member 'a.txt'", "member 'b.txt'",
                                "member '" + testing_support::ShownPath("c\\d.txt") + "'"}) {
    EXPECT_TRUE(Contains(run.err, member)) << run.err;
  }
  EXPECT_TRUE(Contains(run.err, "0 members written, 0 written over an earlier member, 3 failed"))
      << run.err;
  EXPECT_EQ(ReadFile(dir / "out"), "a file where the folder should be");
}

// A name longer than the system takes fails at once, however many folders it names.
TEST(UnpackFailures, PathsLongerThanTheSystemAllowsFailAtOnce) {
  TempDir dir;
  Bytes deep;
  for (int i = 0; i < 30000; ++i) deep += "d\\";
  const Bytes longName(300, 'n');
  WriteFile(dir / "game.pak",
            BuildPackage({Stored(deep + "x.txt", "deep"), Deflated(longName, "long name"),
                          Stored("fine.txt", "fine")}));
  const auto run = RunHmrtextInProcess({"9", "game.pak", "out"}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Hex(run.out), Hex(kUnpackOkLine));  // the long name did inflate
  EXPECT_EQ(Lines(run.err), 3u) << run.err.substr(0, 200);
  EXPECT_TRUE(Contains(run.err, "the path is longer than the system allows"));
  EXPECT_TRUE(Contains(run.err, "1 member written, 0 written over an earlier member, 2 failed"));
  EXPECT_EQ(ListFilesRecursive(dir / "out"), std::vector<std::string>{"fine.txt"});
}

TEST(UnpackFailures, MembersNotUnpackedAreNamedWithTheReason) {
  TempDir dir;
  PackageMember broken = Stored("broken.txt", B("\xFF\xFF\xFF\xFF"));
  broken.unpackedSize = 10;
  WriteFile(dir / "out/broken.txt", "kept");
  WriteFile(dir / "game.pak",
            BuildPackage({broken, Stored("..\\up.txt", "escape"), Stored("ok.txt", "ok")}));
  const auto run = RunHmrtextInProcess({"9", "game.pak", "out"}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Hex(run.out), Hex(kUnpackFailedLine + kUnpackFailedLine));
  EXPECT_TRUE(Contains(run.err,
                       "'game.pak' member 'broken.txt': its compressed data does not "
                       "inflate to 10 bytes"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "member '" + testing_support::ShownPath("..\\up.txt") +
                                    "': the member's name could lead outside"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "1 member written, 0 written over an earlier member, 2 failed"));
  EXPECT_EQ(ReadFile(dir / "out/broken.txt"), "kept");
}

// Members larger than what is held in memory go piece by piece, under the same rules.
TEST(UnpackFailures, LargeMembersGoPieceByPieceUnderTheSameRules) {
  // The piece-by-piece path taken from 64 KiB on, so that a small package shows it.
  UnpackOptions options;
  options.piecewiseMemberSize = 64 << 10;
  TempDir dir;
  const Bytes content = [] {
    Bytes bytes(size_t{200} << 10, 'z');
    for (size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<char>(i >> 12);
    return bytes;
  }();
  const auto size = static_cast<uint32_t>(content.size());
  const Bytes deflated = RawDeflate(content);
  ASSERT_GT(deflated.size(), 0u);
  PackageMember longer = Stored("longer.bin", deflated);  // the stream yields more: kept cut
  longer.unpackedSize = size - 5;
  PackageMember shorter = Stored("shorter.bin", deflated);  // the stream ends early: fails
  shorter.unpackedSize = size + 1;
  PackageMember cut = Stored("cut.bin", deflated.substr(0, deflated.size() / 2));
  cut.unpackedSize = size;
  WriteFile(dir / "out/shorter.bin", "kept");
  WriteFile(dir / "game.pak", BuildPackage({Deflated("whole.bin", content), longer, shorter, cut,
                                            Stored("stored.bin", content)}));
  struct Told final : UnpackListener {
    std::vector<bool> written;
    void Member(const UnpackedMember& member) override { written.push_back(member.written); }
  };
  Told told;
  CollectingReporter report;
  const UnpackResult result =
      UnpackPackage((dir / "game.pak").c_str(), (dir / "out").c_str(), report, told, options);
  EXPECT_EQ(told.written, (std::vector<bool>{true, true, false, false, true}));
  EXPECT_EQ(result.written, 3u);
  EXPECT_EQ(result.failed, 2u);
  EXPECT_TRUE(ReadFile(dir / "out/whole.bin") == content);
  EXPECT_TRUE(ReadFile(dir / "out/longer.bin") == content.substr(0, size - 5));
  EXPECT_TRUE(ReadFile(dir / "out/stored.bin") == content);
  EXPECT_EQ(ReadFile(dir / "out/shorter.bin"), "kept");
  EXPECT_EQ(ListFilesRecursive(dir / "out"),
            (std::vector<std::string>{"longer.bin", "shorter.bin", "stored.bin", "whole.bin"}));

  // Rebuilt with a large replacement, it unpacks to exactly that file.
  WriteFile(dir / "rep/whole.bin", content);
  CollectingReporter rebuilt;
  RebuildPackage((dir / "game.pak").c_str(), (dir / "rep").c_str(), (dir / "new.pak").c_str(),
                 rebuilt);
  ASSERT_EQ(rebuilt.Failures(), 0u);
  Told again;
  UnpackPackage((dir / "new.pak").c_str(), (dir / "again").c_str(), report, again, options);
  EXPECT_EQ(again.written, (std::vector<bool>{true, true, false, false, true}));
  EXPECT_TRUE(ReadFile(dir / "again/whole.bin") == content);
}

}  // namespace
}  // namespace package_test
