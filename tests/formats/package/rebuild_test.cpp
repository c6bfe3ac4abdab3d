#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/replacement_file.h"
#include "formats/package/package_builder.h"
#include "support/test_support.h"

namespace package_test {
namespace {

using testing_support::B;
using testing_support::FileExists;
using testing_support::Hex;
using testing_support::Le32;
using testing_support::ListFilesRecursive;
using testing_support::PathOf;
using testing_support::ReadFile;
using testing_support::RunHmrtextInProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

// A member head as the rebuild writes it for a replacement of L bytes: L, L, 0, 0.
Bytes StoredHead(uint32_t length) {
  return Le32(length) + Le32(length) + Le32(0) + Le32(0);
}

// The little-endian 32-bit number at a place of a rebuilt package.
uint32_t At32(const Bytes& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

const uint32_t kA = 0xA0A0A0A0;
const uint32_t kB = 0xB0B0B0B0;
const uint16_t kC = 0xC0C0;

class RebuildTest : public ::testing::Test {
 protected:
  // The replacement folder exists, empty unless a test puts files into it.
  void SetUp() override { std::filesystem::create_directories(rep_); }

  // Rebuilds the package at pkg_ with the replacement folder rep_ into out_.
  // Exit code 0 when the output was written, 1 otherwise.
  Bytes Rebuild(const Bytes& package, int exitCode = 0) {
    WriteFile(pkg_, package);
    const auto run = RunHmrtextInProcess({"4", pkg_, rep_, out_});
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    return run.out;
  }
  void Replace(const std::string& name, const Bytes& content) {
    WriteFile(rep_ + "/" + name, content);
  }

  TempDir dir_;
  const std::string pkg_ = dir_ / "game.pak";
  const std::string rep_ = dir_ / "rep";
  std::string out_ = dir_ / "new.pak";
};

TEST_F(RebuildTest, CompactPackageWithoutReplacementsComesOutEqual) {
  const Bytes package = BuildPackage(
      {Stored("a.txt", "alpha"), Deflated("sub\\b.txt", "beta beta"), Stored(B("c\0junk"), "")});
  struct Case {
    const char* what;
    void (*prepare)(const std::string& rep);
  };
  const Case cases[] = {
      {"empty folder", [](const std::string& rep) { std::filesystem::create_directories(rep); }},
      {"unrelated files",
       [](const std::string& rep) {
         WriteFile(rep + "/b.txt", "not sub/b.txt");
         WriteFile(rep + "/sub/a.txt", "not a.txt");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(rep_);
    c.prepare(rep_);
    EXPECT_EQ(Hex(Rebuild(package)), "");
    EXPECT_EQ(Hex(ReadFile(out_)), Hex(package));
  }
}

TEST_F(RebuildTest, LargeMembersComeOutEqual) {
  // Megabytes of members, some larger than any single copy step, some tiny between them.
  const Bytes package =
      BuildPackage({Stored("a", Bytes(5 << 20, 'a')), Stored("b", Bytes(4 << 20, 'b')),
                    Stored("c", "1"), Stored("d", Bytes(9 << 20, 'd')), Stored("e", "2")});
  EXPECT_EQ(Hex(Rebuild(package)), "");
  std::ifstream in(out_, std::ios::binary);
  Bytes rebuilt(package.size() + 1, '\0');
  in.read(rebuilt.data(), static_cast<std::streamsize>(rebuilt.size()));
  rebuilt.resize(static_cast<size_t>(in.gcount()));
  EXPECT_TRUE(rebuilt == package);
}

// Hundreds of replacements among carried members: more replacement files than the rebuild keeps
// open ahead of its copies at once, and more pieces (member heads, files, spans) than the system
// gathers before it writes them out.
TEST_F(RebuildTest, ManyReplacementsComeOutInTableOrder) {
  constexpr uint32_t kCount = 400;
  std::vector<PackageMember> members;
  std::vector<Bytes> replacements(kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "\\m" + std::to_string(i) + ".bin";
    members.push_back(Stored(name, Bytes((i * 53) % 2000 + 1, static_cast<char>('a' + i % 26))));
    if (i % 3 != 2) {
      replacements[i] = Bytes((i * 37) % 3000, static_cast<char>('A' + i % 26));
      Replace("d" + std::to_string(i % 7) + "/m" + std::to_string(i) + ".bin", replacements[i]);
    }
  }
  Bytes body;
  Bytes table;
  uint32_t at = 16;
  for (uint32_t i = 0; i < kCount; ++i) {
    const PackageMember& member = members[i];
    const bool replaced = i % 3 != 2;
    const Bytes content = replaced ? replacements[i] : member.payload;
    const auto size = static_cast<uint32_t>(16 + content.size());
    body += (replaced ? StoredHead(static_cast<uint32_t>(content.size())) : kSampleMemberHead) +
            content;
    table += Entry(kA, replaced ? 0 : kB, size,
                   replaced ? size : static_cast<uint32_t>(content.size()), kC, at, member.name);
    at += size;
  }
  EXPECT_EQ(Hex(Rebuild(BuildPackage(members))), "");
  EXPECT_TRUE(ReadFile(out_) == Head("HdOpqA__", at, kCount) + body + table);
}

TEST_F(RebuildTest, ScatteredMembersAreCompactedInTableOrder) {
  const PackageMember one = Stored("one.txt", "111");
  const PackageMember two = Deflated("two\\b.txt", "two two two two");
  const PackageMember three = Stored("three", "3333");
  PackageLayout layout;
  layout.placement = {2, 0, 1};
  layout.gap = "GAP";
  layout.afterTable = "TRAILER";
  // The output's folders are made on the way.
  out_ = dir_ / "made/on/the/way/new.pak";

  EXPECT_EQ(Hex(Rebuild(BuildPackage({one, two, three}, layout))), "");
  const auto twoSize = static_cast<uint32_t>(16 + two.payload.size());
  const uint32_t tableOffset = 16 + 19 + twoSize + 20;
  const Bytes expected = Head("HdOpqA__", tableOffset, 3) +  //
                         kSampleMemberHead + "111" +         // at 16
                         kSampleMemberHead + two.payload +   // at 35
                         kSampleMemberHead + "3333" +        // at 35 + twoSize
                         Entry(kA, kB, 19, 3, kC, 16, "one.txt") +
                         Entry(kA, kB, twoSize, 15, kC, 35, "two\\b.txt") +
                         Entry(kA, kB, 20, 4, kC, 35 + twoSize, "three");
  EXPECT_EQ(Hex(ReadFile(out_)), Hex(expected));
}

TEST_F(RebuildTest, PackageWithoutMembersBecomesSixteenBytes) {
  PackageLayout layout;
  layout.memberCount = 0;  // the members and their entries are there, but not counted
  layout.afterTable = "junk";
  WriteFile(out_, Bytes(100, 'x'));
  EXPECT_EQ(Hex(Rebuild(BuildPackage({Stored("a.txt", "alpha")}, layout))), "");
  EXPECT_EQ(Hex(ReadFile(out_)), Hex(B("HdOpqA__\x10\0\0\0\0\0\0\0")));
}

TEST_F(RebuildTest, ReplacementsAreStoredBehindANewMemberHead) {
  const PackageMember keep = Deflated("keep.bin", "keep keep keep keep");
  Replace("text/zip.txt", "new text");  // for a compressed member, in a sub-folder
  Replace("empty.dat", "");
  Replace("zero.txt", "Z!");  // found through the name up to its zero byte
  std::filesystem::create_directories(rep_ + "/folder");
  // An earlier, longer output is cut to the new package's length.
  WriteFile(out_, Bytes(4096, 'x'));

  const Bytes printed = Rebuild(BuildPackage(
      {keep, Deflated("text\\zip.txt", "old text old text"), Stored("empty.dat", "was here"),
       Stored(B("zero.txt\0tail"), "zzz"), Stored("folder\\keep.txt", "k")}));
  EXPECT_EQ(Hex(printed), "");
  const auto keepSize = static_cast<uint32_t>(16 + keep.payload.size());
  const uint32_t zipAt = 16 + keepSize;
  const uint32_t tableOffset = zipAt + 24 + 16 + 18 + 17;
  const Bytes expected = Head("HdOpqA__", tableOffset, 5) +  //
                         kSampleMemberHead + keep.payload +  // carried over
                         StoredHead(8) + "new text" +        // replaced: L = 8
                         StoredHead(0) +            // replaced by an empty file: 16 zero bytes
                         StoredHead(2) + "Z!" +     //
                         kSampleMemberHead + "k" +  // carried over
                         Entry(kA, kB, keepSize, 19, kC, 16, "keep.bin") +
                         Entry(kA, 0, 24, 24, kC, zipAt, "text\\zip.txt") +
                         Entry(kA, 0, 16, 16, kC, zipAt + 24, "empty.dat") +
                         Entry(kA, 0, 18, 18, kC, zipAt + 40, B("zero.txt\0tail")) +
                         Entry(kA, kB, 17, 1, kC, zipAt + 58, "folder\\keep.txt");
  EXPECT_EQ(Hex(ReadFile(out_)), Hex(expected));
}

// A replaced member has StoredSize equal to UnpackedSize and the member head the rebuild writes:
// the unpacker writes its payload as it is, without a console line, so a package rebuilt from
// edited files unpacks to exactly those files; every carried member unpacks as before.
TEST_F(RebuildTest, UnpackingTheRebuiltPackageGivesBackTheReplacementFiles) {
  const Bytes bigText(5000, 'w');
  const Bytes newText = "replacement text, longer than the compressed member it replaces";
  Replace("dir/replaced.txt", "replacement text");
  Replace("packed.txt", newText);
  Replace("empty.bin", "");
  const Bytes printed = Rebuild(BuildPackage(
      {Deflated("dir\\big.txt", bigText), Stored("dir\\replaced.txt", "original"),
       Stored("plain.bin", B("\0\x01\x02")), Deflated("packed.txt", "packed packed packed"),
       Stored("empty.bin", "was not empty"), Deflated("small.txt", "small")}));
  EXPECT_EQ(Hex(printed), "");

  const std::string unpacked = dir_ / "unpacked";
  const auto run = RunHmrtextInProcess({"9", out_, unpacked});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Hex(run.out), Hex(kUnpackOkLine + kUnpackOkLine));  // big.txt and small.txt
  EXPECT_EQ(ListFilesRecursive(unpacked),
            (std::vector<std::string>{"dir/big.txt", "dir/replaced.txt", "empty.bin", "packed.txt",
                                      "plain.bin", "small.txt"}));
  EXPECT_EQ(ReadFile(unpacked + "/dir/big.txt"), bigText);
  EXPECT_EQ(ReadFile(unpacked + "/dir/replaced.txt"), "replacement text");
  EXPECT_EQ(ReadFile(unpacked + "/packed.txt"), newText);
  EXPECT_EQ(ReadFile(unpacked + "/empty.bin"), "");
  EXPECT_EQ(Hex(ReadFile(unpacked + "/plain.bin")), "00 01 02");
  EXPECT_EQ(ReadFile(unpacked + "/small.txt"), "small");
}

TEST_F(RebuildTest, DamagedPackagesAreRefusedBeforeAnyWrite) {
  // Besides a damaged head or table, a member that lies outside the file: the rebuild copies
  // members, so it refuses those too (where an unpack skips them).
  const std::vector<PackageMember> members = {Stored("a.txt", "alpha"), Stored("b.txt", "beta")};
  const auto size = static_cast<int64_t>(BuildPackage(members).size());
  auto withMember = [&](int64_t offset, int64_t stored) {
    std::vector<PackageMember> changed = members;
    changed[1].memberOffset = offset;
    changed[1].storedSize = stored;
    return BuildPackage(changed);
  };
  std::vector<DamagedPackage> cases = DamagedPackages();
  cases.push_back({"member without its head", withMember(16, 15)});
  cases.push_back({"member past the end of the file", withMember(size - 20, 21)});
  cases.push_back({"member offset wrapping 32 bits", withMember(0xFFFFFFF0, 0x20)});
  out_ = dir_ / "made/new.pak";
  for (const DamagedPackage& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(Rebuild(c.bytes, 1)), Hex(kCheckFileLine));
    EXPECT_FALSE(FileExists(dir_ / "made"));
  }
}

TEST_F(RebuildTest, MissingPackageAsksToCheckTheFile) {
  const auto run = RunHmrtextInProcess({"4", dir_ / "missing.pak", rep_, out_});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Hex(run.out), Hex(kCheckFileLine));
  EXPECT_FALSE(FileExists(out_));
}

// The source is read to the end before the finished output takes its name, so the output may
// be the source itself, by any spelling of its path.
TEST_F(RebuildTest, OutputNamingTheSourceIsRebuiltInItsPlace) {
  const Bytes package = BuildPackage({Stored("a.txt", "alpha")});
  const Bytes rebuilt = Head("HdOpqA__", 43, 1) + StoredHead(11) + "replacement" +
                        Entry(kA, 0, 27, 27, kC, 16, "a.txt");
  std::filesystem::create_directories(dir_ / "sub");
  Replace("a.txt", "replacement");
  struct Case {
    std::string output;
    std::string receiver;  // the file that holds the rebuilt package afterwards
  };
  // Symbolic links need a privilege on Windows (and wine makes none): there, only a hard link.
#ifdef _WIN32
  constexpr bool kSoftLinks = false;
#else
  constexpr bool kSoftLinks = true;
#endif
  const Case cases[] = {
      {pkg_, "game.pak"},
      {"game.pak", "game.pak"},
      {"./game.pak", "game.pak"},
      {"sub/../game.pak", "game.pak"},
      {"sub\\..\\game.pak", "game.pak"},
      {"soft.pak", "game.pak"},  // the link stays and leads to the new package
      {"hard.pak", "hard.pak"},  // a new file under that name; the source keeps its content
  };
  for (const Case& c : cases) {
    if (!kSoftLinks && c.output == "soft.pak") continue;
    SCOPED_TRACE(c.output);
    std::filesystem::remove(PathOf(dir_ / "hard.pak"));
    std::filesystem::remove(PathOf(dir_ / "soft.pak"));
    WriteFile(pkg_, package);
    std::filesystem::create_hard_link(PathOf(pkg_), PathOf(dir_ / "hard.pak"));
    if (kSoftLinks) std::filesystem::create_symlink(PathOf(pkg_), PathOf(dir_ / "soft.pak"));
    const auto run = RunHmrtextInProcess({"4", "game.pak", "rep", c.output}, dir_.path());
    EXPECT_EQ(Hex(run.out), "");
    EXPECT_EQ(Hex(ReadFile(dir_ / c.receiver)), Hex(rebuilt));
    if (c.receiver != "game.pak") {
      EXPECT_EQ(Hex(ReadFile(pkg_)), Hex(package));
    }
    if (kSoftLinks) {
      EXPECT_TRUE(std::filesystem::is_symlink(PathOf(dir_ / "soft.pak")));
    }
    std::vector<std::string> names;  // links as themselves, not as what they lead to
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir_.path()))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"game.pak", "hard.pak", "rep", "sub"};
    if (kSoftLinks) expected.insert(expected.begin() + 3, "soft.pak");
    EXPECT_EQ(names, expected);
  }
}

TEST_F(RebuildTest, PackageBeyond32BitOffsetsIsRefusedBeforeAnyWrite) {
  // A sparse replacement of almost 4 GiB: its size is all that is looked at before refusing.
  std::filesystem::create_directories(rep_);
  WriteFile(rep_ + "/huge.bin", "");
  std::filesystem::resize_file(rep_ + "/huge.bin", 0xFFFFFFF0u);
  out_ = dir_ / "made/new.pak";
  EXPECT_EQ(Hex(Rebuild(BuildPackage({Stored("small.bin", "s"), Stored("huge.bin", "h")}), 1)),
            Hex(kCheckFileLine));
  EXPECT_FALSE(FileExists(dir_ / "made"));

  // In a folder that exists, members before the refusal may be on their way already: none of it
  // stays, and an earlier output is kept. Here the refusal comes from the last member.
  out_ = dir_ / "old.pak";
  WriteFile(out_, "earlier output");
  EXPECT_EQ(
      Hex(Rebuild(BuildPackage({Stored("small.bin", "s"), Stored("more.bin", Bytes(5000, 'm')),
                                Stored("huge.bin", "h")}),
                  1)),
      Hex(kCheckFileLine));
  EXPECT_EQ(ReadFile(out_), "earlier output");
  EXPECT_EQ(ListFilesRecursive(dir_.path()),
            (std::vector<std::string>{"game.pak", "old.pak", "rep/huge.bin"}));
}

// Whether a member has a replacement is decided as opening its path would decide it, also where
// one look at a folder settles it for every member below.
TEST_F(RebuildTest, ReplacementLookUpsDecideAsOpeningEachPathWould) {
  SKIP_ON_WINDOWS("a linked folder needs a privilege there (and wine makes none)");
  Replace("dir/d.txt", "new d");
  Replace("mixed/g.txt", "new g");
  Replace("file", "a file where a folder would be");
  Replace("deep/mid/leaf/x.txt", "new x");  // below folders that hold folders
  Replace("deep/mid/y.txt", "new y");
  std::filesystem::create_directories(rep_ + "/dir/sub");  // a folder is no replacement
  WriteFile(dir_ / "elsewhere/f.txt", "new f");
  std::filesystem::create_directory_symlink(PathOf(dir_ / "elsewhere"), PathOf(rep_ + "/link"));
  struct Case {
    const char* name;
    const char* replacement;  // null: carried over
  };
  const Case cases[] = {
      {"miss\\a.txt", nullptr},
      {"miss\\b.txt", nullptr},  // no such folder
      {"dir\\d.txt", "new d"},
      {"dir\\e.txt", nullptr},   // a folder with and without
      {"file\\c.txt", nullptr},  // the folder is a file
      {"dir\\sub", nullptr},     // names a folder
      {"link\\f.txt", "new f"},  // through a linked folder
      {"mixed/g.txt", "new g"},
      {"mixed\\h.txt", nullptr},
      {"miss\\a.txt", nullptr},
      {"dir\\d.txt", "new d"},  // the same names again
      {"dir\\sub\\x", nullptr},
      {"file", "a file where a folder would be"},
      {"dir\\\\d.txt", "new d"},  // "a//b" is "a/b" to the system
      {"deep\\mid\\leaf\\x.txt", "new x"},
      {"deep\\\\mid\\\\y.txt", "new y"},
      {"deep\\mid\\leaf\\\\x.txt", "new x"},
      {"deep\\mid\\leaf\\z.txt", nullptr},
      {"deep\\mid\\leaf", nullptr},
      {"Dir\\d.txt", nullptr},
      {"dir\\D.TXT", nullptr},  // names match in their case here
  };
  std::vector<PackageMember> members;
  for (const Case& c : cases) members.push_back(Stored(c.name, std::string("old ") + c.name));
  EXPECT_EQ(Hex(Rebuild(BuildPackage(members))), "");

  const Bytes out = ReadFile(out_);
  ASSERT_GE(out.size(), 16u);
  size_t at = At32(out, 8);
  ASSERT_EQ(At32(out, 12), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(at + 24, out.size());
    const uint32_t opaqueB = At32(out, at + 4);
    const uint32_t stored = At32(out, at + 8);
    const uint32_t offset = At32(out, at + 20);
    const size_t nameLength = static_cast<uint8_t>(out[at + 16]);
    EXPECT_EQ(out.substr(at + 24, nameLength), c.name);
    ASSERT_LE(offset + size_t{stored}, out.size());
    const Bytes payload = out.substr(offset + 16, stored - 16);
    if (c.replacement != nullptr) {
      EXPECT_EQ(opaqueB, 0u);
      EXPECT_EQ(out.substr(offset, 16), StoredHead(static_cast<uint32_t>(payload.size())));
      EXPECT_EQ(payload, c.replacement);
    } else {
      EXPECT_EQ(opaqueB, kB);
      EXPECT_EQ(out.substr(offset, 16), kSampleMemberHead);
      EXPECT_EQ(payload, std::string("old ") + c.name);
    }
    at += 24 + nameLength;
  }
}

// Names come from the package: none may pull a file from outside the replacement folder.
TEST_F(RebuildTest, UnsafeNamesAreNeverLookedUp) {
  WriteFile(dir_ / "secret.bin", "outside");
  WriteFile(dir_ / "abs.bin", "outside");
#ifndef _WIN32
  Replace("C:/x", "drive");  // would be inside the folder here, but is a drive path elsewhere
#endif
  const Bytes package = BuildPackage({Stored("..\\secret.bin", "1"), Stored("../secret.bin", "2"),
                                      Stored(dir_ / "abs.bin", "3"), Stored("C:\\x", "4"),
                                      Stored("", "5"), Stored("sub\\..\\..\\secret.bin", "6")});
  EXPECT_EQ(Hex(Rebuild(package)), "");
  EXPECT_EQ(Hex(ReadFile(out_)), Hex(package));
}

// Nor a name that is no file on Windows: a device there (which would be read as an empty
// replacement) or a name ending in a dot or space (which would find the file without them).
// Elsewhere no such file is in the folder either: the package is carried over alike.
TEST_F(RebuildTest, NamesThatAreNoFilesOnWindowsAreNeverLookedUp) {
  Replace("readme", "not readme.");
  Replace("sub/x.txt", "not sub /x.txt");
  const Bytes package =
      BuildPackage({Stored("NUL.bin", "1"), Stored("sub\\nul", "2"), Stored("readme.", "3"),
                    Stored("sub \\x.txt", "4"), Stored("CONIN$", "5")});
  EXPECT_EQ(Hex(Rebuild(package)), "");
  EXPECT_EQ(Hex(ReadFile(out_)), Hex(package));
}

TEST_F(RebuildTest, EmptyReplacementFolderMeansTheCurrentOne) {
  const Bytes package = BuildPackage({Stored("a.txt", "alpha")});
  WriteFile(pkg_, package);
  WriteFile(dir_ / "a.txt", "A");
  const auto run = RunHmrtextInProcess({"4", "game.pak", "", "new.pak"}, dir_.path());
  EXPECT_EQ(Hex(run.out), "");
  EXPECT_EQ(Hex(ReadFile(out_)), Hex(Head("HdOpqA__", 33, 1) + StoredHead(1) + "A" +
                                     Entry(kA, 0, 17, 17, kC, 16, "a.txt")));
}

TEST_F(RebuildTest, ReplacementPathsLongerThan1023BytesAreKeptWhole) {
  const std::string part(200, 'r');
  const std::string rep = rep_ + "/" + part + "/" + part + "/" + part + "/" + part;
  const Bytes name = part + "\\" + part + ".txt";
  ASSERT_GT(rep.size() + 1 + name.size(), 1023u);
  WriteFile(rep + "/" + part + "/" + part + ".txt", "R");
  WriteFile(pkg_, BuildPackage({Stored(name, "old")}));
  const auto run = RunHmrtextInProcess({"4", pkg_, rep, out_});
  EXPECT_EQ(Hex(run.out), "");
  EXPECT_EQ(Hex(ReadFile(out_)), Hex(Head("HdOpqA__", 33, 1) + StoredHead(1) + "R" +
                                     Entry(kA, 0, 17, 17, kC, 16, name)));
}

}  // namespace
}  // namespace package_test
