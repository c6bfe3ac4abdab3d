#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/outcome.h"
#include "formats/package/package_builder.h"
#include "formats/package/package_unpack.h"
#include "support/test_support.h"

namespace package_test {
namespace {

using testing_support::B;
using testing_support::FileExists;
using testing_support::Hex;
using testing_support::Lines;
using testing_support::ListFilesRecursive;
using testing_support::ReadFile;
using testing_support::RunHmrtextInProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

// A package in a fresh folder, unpacked into its "out" sub-folder.
class UnpackTest : public ::testing::Test {
 protected:
  // Exit code 0 when every member was written, 1 otherwise.
  Bytes Unpack(const Bytes& package, int exitCode = 0) {
    WriteFile(pkg_, package);
    const auto run = RunHmrtextInProcess({"9", pkg_, out_});
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    return run.out;
  }
  std::string Out(const std::string& name) const { return out_ + "/" + name; }

  TempDir dir_;
  const std::string pkg_ = dir_ / "game.pak";
  const std::string out_ = dir_ / "out";
};

TEST_F(UnpackTest, PackageWithoutMembersWritesAndPrintsNothing) {
  PackageLayout layout;
  layout.afterTable = "table bytes nobody reads";
  EXPECT_EQ(Hex(Unpack(BuildPackage({}, layout))), "");
  EXPECT_FALSE(FileExists(out_));
}

TEST_F(UnpackTest, StoredMembersLandInTheirFoldersWithoutAConsoleLine) {
  const Bytes binary = B("\0\x01\x02\xFF\0");
  // An earlier, longer file is replaced, not appended to or patched.
  WriteFile(Out("a.txt"), "an earlier and much longer file");
  const Bytes printed =
      Unpack(BuildPackage({Stored("a.txt", "hello"), Stored("sub\\deep\\b.bin", binary),
                           Stored("fwd/c.txt", "forward")}));
  EXPECT_EQ(Hex(printed), "");
  EXPECT_EQ(ReadFile(Out("a.txt")), "hello");
  EXPECT_EQ(Hex(ReadFile(Out("sub/deep/b.bin"))), Hex(binary));
  EXPECT_EQ(ReadFile(Out("fwd/c.txt")), "forward");
  EXPECT_EQ(ListFilesRecursive(out_),
            (std::vector<std::string>{"a.txt", "fwd/c.txt", "sub/deep/b.bin"}));
}

TEST_F(UnpackTest, EmptyMembersOfBothKindsBecomeEmptyFiles) {
  WriteFile(Out("stored.dat"), "old");
  WriteFile(Out("packed.dat"), "old");
  PackageMember stored = Stored("stored.dat", "");  // StoredSize 16, UnpackedSize 0
  PackageMember packed = Stored("packed.dat", RawDeflate(""));
  packed.unpackedSize = 0;  // a payload of 2 bytes for no content: compressed
  ASSERT_EQ(packed.payload.size(), 2u);
  EXPECT_EQ(Hex(Unpack(BuildPackage({stored, packed}))), Hex(kUnpackOkLine));
  EXPECT_TRUE(FileExists(Out("stored.dat")));
  EXPECT_EQ(ReadFile(Out("stored.dat")), "");
  EXPECT_TRUE(FileExists(Out("packed.dat")));
  EXPECT_EQ(ReadFile(Out("packed.dat")), "");
}

// Only the amount of inflated output decides a compressed member's fate.
TEST_F(UnpackTest, CompressedMemberOutcomes) {
  const Bytes text = "The quick brown fox jumps over the lazy dog, again and again and again.";
  const Bytes deflated = RawDeflate(text);
  struct Case {
    const char* what;
    Bytes payload;
    uint32_t unpackedSize;
    bool unpacked;
    Bytes content;  // when unpacked
  };
  const Case cases[] = {
      {"whole stream", deflated, static_cast<uint32_t>(text.size()), true, text},
      {"stream longer than the member: first bytes kept", deflated, 20, true, text.substr(0, 20)},
      {"stream shorter than the member", deflated, static_cast<uint32_t>(text.size() + 1), false,
       ""},
      {"stream cut off", deflated.substr(0, deflated.size() / 2),
       static_cast<uint32_t>(text.size()), false, ""},
      {"not deflate data", B("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"), 30, false, ""},
      {"zlib-wrapped stream", ZlibDeflate(text), static_cast<uint32_t>(text.size()), false, ""},
      {"empty payload", "", 5, false, ""},
      {"far more than any stream of this size yields", deflated, 0xFFFFFFF0u, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.payload.size(), c.unpackedSize);
    WriteFile(Out("m.txt"), "kept when the member fails");
    PackageMember member = Stored("m.txt", c.payload);
    member.unpackedSize = c.unpackedSize;
    const Bytes printed = Unpack(BuildPackage({member}), c.unpacked ? 0 : 1);
    if (c.unpacked) {
      EXPECT_EQ(Hex(printed), Hex(kUnpackOkLine));
      EXPECT_EQ(ReadFile(Out("m.txt")), c.content);
    } else {
      EXPECT_EQ(Hex(printed), Hex(kUnpackFailedLine));
      EXPECT_EQ(ReadFile(Out("m.txt")), "kept when the member fails");
    }
  }
}

TEST_F(UnpackTest, FailedMemberLeavesNoFileAndTheRunGoesOn) {
  PackageMember broken = Stored("broken.txt", B("\xFF\xFF\xFF\xFF"));
  broken.unpackedSize = 10;
  const Bytes printed =
      Unpack(BuildPackage({Deflated("one.txt", "first text, first text"), broken,
                           Stored("plain.txt", "stored"), Deflated("two.txt", "second")}),
             1);
  EXPECT_EQ(Hex(printed), Hex(kUnpackOkLine + kUnpackFailedLine + kUnpackOkLine));
  // The bytes exactly: 解压成功 / 解压失败 / 解压成功 in GBK, one per line.
#ifdef _WIN32
  EXPECT_EQ(Hex(printed),
            "BD E2 D1 B9 B3 C9 B9 A6 0D 0A BD E2 D1 B9 CA A7 B0 DC 0D 0A "
            "BD E2 D1 B9 B3 C9 B9 A6 0D 0A");
#else
  EXPECT_EQ(Hex(printed),
            "BD E2 D1 B9 B3 C9 B9 A6 0A BD E2 D1 B9 CA A7 B0 DC 0A BD E2 D1 B9 B3 C9 B9 A6 0A");
#endif
  EXPECT_EQ(ListFilesRecursive(out_),
            (std::vector<std::string>{"one.txt", "plain.txt", "two.txt"}));
  EXPECT_EQ(ReadFile(Out("two.txt")), "second");
}

// Members are read and inflated ahead of the one being written: over many members of every
// outcome, some placed out of order and some too large to be held together, files and console
// lines are still those of one member after the other.
TEST_F(UnpackTest, ManyMembersComeOutInTableOrder) {
  std::vector<PackageMember> members;
  std::vector<Bytes> lines;  // each member's console line
  std::vector<std::pair<std::string, Bytes>> files;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "\\m" + std::to_string(i) + ".bin";
    const Bytes content = "member " + std::to_string(i) + Bytes(static_cast<size_t>(i * 37), 'c');
    switch (i % 5) {
      case 0:
      case 1:
        members.push_back(Deflated(name, content));
        lines.push_back(kUnpackOkLine);
        files.emplace_back(name, content);
        break;
      case 2:
        members.push_back(Stored(name, content));
        lines.push_back("");
        files.emplace_back(name, content);
        break;
      case 3: {
        PackageMember broken = Stored(name, B("\xFF\xFF\xFF\xFF"));
        broken.unpackedSize = 100;
        members.push_back(broken);
        lines.push_back(kUnpackFailedLine);
        break;
      }
      default:
        members.push_back(Stored("..\\" + name, content));  // never written
        lines.push_back(kUnpackFailedLine);
        break;
    }
  }
  // More than can be held ahead together (32 MiB) and more than a block kept from member to
  // member (1 MiB): each must wait for the ones before, and the ones after for it.
  const Bytes huge(size_t{33} << 20, 'h');
  const Bytes large(size_t{3} << 20, 'l');
  members.insert(members.begin() + 40, {Deflated("huge.bin", huge), Stored("large.bin", large),
                                        Deflated("d0\\m0.bin", "written twice: the last wins")});
  lines.insert(lines.begin() + 40, {kUnpackOkLine, "", kUnpackOkLine});
  Bytes expected;
  for (const Bytes& line : lines) expected += line;
  PackageLayout layout;
  for (size_t i = members.size(); i-- > 0;) layout.placement.push_back(i);
  std::swap(layout.placement[3], layout.placement[100]);  // not even backwards throughout
  EXPECT_EQ(Hex(Unpack(BuildPackage(members, layout), 1)), Hex(expected));

  for (const auto& [name, content] : files) {
    std::string path = name;
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadFile(Out(path)),
              path == "d0/m0.bin" ? Bytes("written twice: the last wins") : content);
  }
  EXPECT_EQ(ReadFile(Out("huge.bin")), huge);
  EXPECT_EQ(ReadFile(Out("large.bin")), large);
  EXPECT_EQ(ListFilesRecursive(out_).size(), files.size() + 2);
}

TEST_F(UnpackTest, PayloadAsLongAsTheContentIsStoredWhateverItHolds) {
  const Bytes deflated = RawDeflate("looks compressed");
  PackageMember member = Stored("raw.bin", deflated);  // UnpackedSize == payload length
  EXPECT_EQ(Hex(Unpack(BuildPackage({member}))), "");
  EXPECT_EQ(Hex(ReadFile(Out("raw.bin"))), Hex(deflated));
}

TEST_F(UnpackTest, MemberHeadAndPlacementDoNotMatter) {
  PackageMember a = Deflated("a.txt", "alpha alpha alpha");
  a.memberHead = Bytes(16, '\xEE');
  PackageMember b = Stored("b.txt", "beta");
  b.memberHead = Bytes(16, '\0');
  PackageLayout layout;
  layout.placement = {1, 0};
  layout.gap = "gap!";
  EXPECT_EQ(Hex(Unpack(BuildPackage({a, b}, layout))), Hex(kUnpackOkLine));
  EXPECT_EQ(ReadFile(Out("a.txt")), "alpha alpha alpha");
  EXPECT_EQ(ReadFile(Out("b.txt")), "beta");
}

// The last member wins as it always did, but each member written over the file of an earlier
// one is named, counted apart and fails the run.
TEST_F(UnpackTest, LastOfSeveralMembersWithOneNameWinsAndIsReported) {
  WriteFile(pkg_,
            BuildPackage({Stored("same.txt", "first and longest"), Deflated("same.txt", "second"),
                          Stored("same.txt", "third"), Stored("other.txt", "other")}));
  const auto run = RunHmrtextInProcess({"9", pkg_, out_});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(Hex(run.out), Hex(kUnpackOkLine));
  EXPECT_EQ(ReadFile(Out("same.txt")), "third");
  EXPECT_EQ(ReadFile(Out("other.txt")), "other");
  EXPECT_EQ(run.err,
            Lines("hmrtext: '" + pkg_ +
                  "' member 'same.txt': entry 2 replaced the file of entry 1 "
                  "('same.txt'), written earlier in this run\n"
                  "hmrtext: '" +
                  pkg_ +
                  "' member 'same.txt': entry 3 replaced the file of entry 2 "
                  "('same.txt'), written earlier in this run\n"
                  "hmrtext: '" +
                  pkg_ + "': 2 members written, 2 written over an earlier member, 0 failed\n"));
}

// The core tells apart every member whose file an earlier member of the run wrote, however its
// name spells that file (on Windows also in another case), and only when that one was written.
TEST_F(UnpackTest, MembersLandingOnTheFileOfAnEarlierMemberAreToldApart) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  PackageMember broken = Stored("a.txt", B("\xFF\xFF\xFF\xFF"));
  broken.unpackedSize = 10;
  WriteFile(pkg_, BuildPackage({Stored("a.txt", "first"), Stored("b.txt", "b"),
                                Deflated("a.txt", "second"), Stored("sub\\c.txt", "c1"),
                                Stored("sub/./c.txt", "c2"), Stored("Case.txt", "lower"),
                                Stored("CASE.TXT", "upper"), broken, Stored("a.txt", "third")}));
  CollectingReporter report;
  class : public UnpackListener {
    void Member(const UnpackedMember&) override {}
  } quiet;
  const UnpackResult result = UnpackPackage(pkg_.c_str(), out_.c_str(), report, quiet);
  EXPECT_EQ(result.written, kWindows ? 4u : 5u);
  EXPECT_EQ(result.writtenOver, kWindows ? 4u : 3u);
  EXPECT_EQ(result.failed, 1u);
  std::vector<std::string> told;
  for (const Problem& problem : report.problems)
    told.push_back(problem.member + ": " + problem.reason);
  const std::string tail = "'), written earlier in this run";
  std::vector<std::string> expected = {
      "a.txt: entry 3 replaced the file of entry 1 ('a.txt" + tail,
      "sub/./c.txt: entry 5 replaced the file of entry 4 ('" +
          testing_support::ShownPath("sub\\c.txt") + tail,
      "a.txt: its compressed data does not inflate to 10 bytes",
      "a.txt: entry 9 replaced the file of entry 3 ('a.txt" + tail,
  };
  if (kWindows) {
    expected.insert(expected.begin() + 2,
                    "CASE.TXT: entry 7 replaced the file of entry 6 ('Case.txt" + tail);
  }
  EXPECT_EQ(told, expected);
  EXPECT_EQ(report.Failures(), result.writtenOver + result.failed);
  EXPECT_EQ(ReadFile(Out("a.txt")), "third");
  EXPECT_EQ(ReadFile(Out("sub/c.txt")), "c2");
  EXPECT_EQ(ReadFile(Out("CASE.TXT")), "upper");
  EXPECT_EQ(ListFilesRecursive(out_).size(), kWindows ? 4u : 5u);
}

// Windows takes a device name for the device and drops trailing dots and spaces: such members
// are refused there like names that leave the folder, so that nothing goes to a device or lands
// on another member's file. Elsewhere they are ordinary names.
TEST_F(UnpackTest, NamesThatAreNoFilesOnWindowsAreRefusedThere) {
  const std::vector<std::string> names = {"NUL.bin", "aux",      "sub/NUL", "sub\\con.txt",
                                          "COM1",    "lpt9.log", "readme.", "sub. \\x.txt"};
  std::vector<PackageMember> members;
  for (const std::string& name : names) members.push_back(Stored(name, "to " + name));
  members.push_back(Stored("ok.txt", "ok"));
  WriteFile(pkg_, BuildPackage(members));
  const auto run = RunHmrtextInProcess({"9", pkg_, out_});
#ifdef _WIN32
  EXPECT_EQ(run.exitCode, 1);
  Bytes failedLines;
  for (size_t i = 0; i < names.size(); ++i) failedLines += kUnpackFailedLine;
  EXPECT_EQ(Hex(run.out), Hex(failedLines));
  for (const std::string& name : names) {
    EXPECT_NE(run.err.find("member '" + name + "': the member's name "), std::string::npos)
        << name << "\n"
        << run.err;
  }
  EXPECT_NE(run.err.find("1 member written, 0 written over an earlier member, 8 failed"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ListFilesRecursive(out_), std::vector<std::string>{"ok.txt"});
#else
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Hex(run.out), "");
  for (const std::string& name : names) {
    std::string path = name;
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    EXPECT_EQ(ReadFile(Out(path)), "to " + name);
  }
#endif
}

// A damaged package is refused whole before anything is written.
TEST_F(UnpackTest, DamagedPackagesAreRefusedBeforeAnyWrite) {
  for (const DamagedPackage& c : DamagedPackages()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(Unpack(c.bytes, 1)), Hex(kCheckFileLine));
    EXPECT_FALSE(FileExists(out_));
  }
}

TEST_F(UnpackTest, MissingPackageAsksToCheckTheFile) {
  const auto run = RunHmrtextInProcess({"9", dir_ / "missing.pak", out_});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Hex(run.out), Hex(kCheckFileLine));
  EXPECT_FALSE(FileExists(out_));
}

TEST_F(UnpackTest, MembersOutsideTheFileAreSkipped) {
  const Bytes payload = "0123456789";
  auto member = [&](const char* name, int64_t offset, int64_t stored) {
    PackageMember m = Stored(name, payload);
    m.memberOffset = offset;
    m.storedSize = stored;
    return m;
  };
  // The first member lies at 16 and takes 26 bytes.
  const Bytes printed = Unpack(
      BuildPackage({
          Stored("first.txt", payload), member("no-head.txt", 16, 15), member("nothing.txt", 16, 0),
          member("past-end.txt", 16, 0x7FFFFFFF), member("wraps.txt", 0xFFFFFFF0, 0x20),
          member("again.txt", 16, 26),  // the first member once more: fine
      }),
      1);
  EXPECT_EQ(Hex(printed),
            Hex(kUnpackFailedLine + kUnpackFailedLine + kUnpackFailedLine + kUnpackFailedLine));
  EXPECT_EQ(ListFilesRecursive(out_), (std::vector<std::string>{"again.txt", "first.txt"}));
  EXPECT_EQ(ReadFile(Out("again.txt")), payload);
}

TEST_F(UnpackTest, MemberEndingExactlyAtTheEndOfTheFileIsUnpacked) {
  // Head, then the table at 16 with one entry of 29 bytes, then the member at 45 up to the
  // file's last byte (65): the table block holds the member too, which does no harm.
  const Bytes package =
      Head("HdOpqA__", 16, 1) + Entry(0, 0, 20, 4, 0, 45, "t.txt") + kSampleMemberHead + "tail";
  ASSERT_EQ(package.size(), 65u);
  EXPECT_EQ(Hex(Unpack(package)), "");
  EXPECT_EQ(ReadFile(Out("t.txt")), "tail");
}

// Names come from the package: none may put a file outside the output folder.
TEST_F(UnpackTest, MemberNamesNeverEscapeTheOutputFolder) {
  const std::string outside = dir_ / "outside";  // absolute
  const std::vector<Bytes> escapes = {
      "..\\..\\x",  "..\\x",
      "../x",       "sub\\..\\..\\x",
      "..",         outside + "/abs",
      "\\x",        "C:\\x",
      "c:x",        "",
      B("\0/x"),    B("..\0/inside"),
      B("..\0\\x"),
  };
  std::vector<PackageMember> members;
  for (const Bytes& name : escapes) members.push_back(Stored(name, "escaped"));
  // A zero byte ends a name: what follows it is never part of the path.
  members.push_back(Stored(B("safe.txt\0/../../x"), "inside"));
  members.push_back(Stored("sub\\..\\..", "escaped"));
  const Bytes printed = Unpack(BuildPackage(members), 1);

  Bytes expected;
  for (size_t i = 0; i < escapes.size(); ++i) expected += kUnpackFailedLine;
  expected += kUnpackFailedLine;  // "sub\..\.."
  EXPECT_EQ(Hex(printed), Hex(expected));
  // Nothing anywhere but the package and the one safe member.
  EXPECT_EQ(ListFilesRecursive(dir_.path()),
            (std::vector<std::string>{"game.pak", "out/safe.txt"}));
  EXPECT_EQ(ReadFile(Out("safe.txt")), "inside");
}

TEST_F(UnpackTest, MemberThatWouldOverwriteThePackageIsSkipped) {
  // The output folder is the package's own, reached by another spelling.
  const Bytes package =
      BuildPackage({Stored("game.pak", "overwritten!"), Stored("other.txt", "other")});
  WriteFile(pkg_, package);
  const auto run = RunHmrtextInProcess({"9", "game.pak", dir_.path() + "/./"}, dir_.path());
  EXPECT_EQ(Hex(run.out), Hex(kUnpackFailedLine));
  EXPECT_EQ(Hex(ReadFile(pkg_)), Hex(package));
  EXPECT_EQ(ReadFile(dir_ / "other.txt"), "other");
}

TEST_F(UnpackTest, EmptyOutputFolderMeansTheCurrentOne) {
  WriteFile(pkg_, BuildPackage({Stored("here.txt", "here"), Stored("sub\\there.txt", "there")}));
  const auto run = RunHmrtextInProcess({"9", pkg_, ""}, dir_.path());
  EXPECT_EQ(Hex(run.out), "");
  EXPECT_EQ(ReadFile(dir_ / "here.txt"), "here");
  EXPECT_EQ(ReadFile(dir_ / "sub/there.txt"), "there");
}

TEST_F(UnpackTest, OutputPathsLongerThan1023BytesAreKeptWhole) {
  const std::string part(200, 'p');
  const std::string folder = out_ + "/" + part + "/" + part + "/" + part + "/" + part;
  const Bytes name = part + "\\" + part + ".txt";
  ASSERT_GT(folder.size() + 1 + name.size(), 1023u);
  WriteFile(pkg_, BuildPackage({Stored(name, "stored"), Deflated(name + "2", "deflated")}));
  const auto run = RunHmrtextInProcess({"9", pkg_, folder});
  EXPECT_EQ(Hex(run.out), Hex(kUnpackOkLine));
  EXPECT_EQ(ReadFile(folder + "/" + part + "/" + part + ".txt"), "stored");
  EXPECT_EQ(ReadFile(folder + "/" + part + "/" + part + ".txt2"), "deflated");
}

// A member whose file would be a folder an earlier member made fails alone, with the system's
// reason, also where the run made every folder on the way and so looks at no path first.
TEST_F(UnpackTest, AMemberLandingOnAFolderOfAnEarlierMemberFails) {
  WriteFile(pkg_, BuildPackage({Stored("d/x/f.txt", "f"), Stored("d/x", "not a folder"),
                                Stored("d/g.txt", "g")}));
  const auto run = RunHmrtextInProcess({"9", pkg_, out_});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(ReadFile(Out("d/x/f.txt")), "f");
  EXPECT_EQ(ReadFile(Out("d/g.txt")), "g");
  // The system's reason differs between systems; the line and the summary do not.
  EXPECT_NE(run.err.find("hmrtext: cannot write '"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("' member 'd/x': "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("2 members written, 0 written over an earlier member, 1 failed"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ListFilesRecursive(out_).size(), 2u);  // no temporary file left behind
}

}  // namespace
}  // namespace package_test
