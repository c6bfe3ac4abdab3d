// make-patch and apply-patch through their cores: the manifest and its path rules, the patch
// folder, the checks before anything is written, all or nothing under a full disk and a failed
// rename, a run stopped between its renames finished or undone, and the undo.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/write_fault.h"
#include "patch/apply_patch.h"
#include "patch/make_patch.h"
#include "patch/patch_manifest.h"
#include "patch/vcdiff.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A file's bytes as a failure shows them: its size and the start of its SHA-256.
std::string Brief(const Bytes& bytes) {
  // Twelve hexadecimal digits are 48 bits of the digest, enough to tell the test files apart while
  // a failed comparison of whole trees stays readable.
  return std::to_string(bytes.size()) + " bytes " +
         Sha256Of(bytes.data(), bytes.size()).Hex().substr(0, 12);
}

using Tree = std::map<std::string, std::string>;

// Every file and folder below a folder, a file with Brief(its bytes), a folder as "NAME/".
Tree Snapshot(const std::string& folder) {
  // The overloads that take an error code do not throw: a folder that does not exist gives an
  // empty tree, and an error on the way ends the walk.
  Tree tree;
  std::error_code error;
  const fs::path base = PathOf(folder);
  for (auto it = fs::recursive_directory_iterator(base, error); !error && it != fs::end(it);
       it.increment(error)) {
    // generic_string writes "/" on every platform, so the keys match the paths spelled out in the
    // tests.
    const std::string relative = fs::relative(it->path(), base).generic_string();
    // Folders get entries of their own, so an empty folder left behind makes two snapshots differ.
    tree[it->is_directory() ? relative + "/" : relative] =
        it->is_directory() ? std::string() : Brief(ReadFile(it->path().string()));
  }
  return tree;
}

// A linear congruential generator: the same size and seed give the same bytes on every run, and
// the unsigned arithmetic wraps by definition. Bytes come from bit 16 upward because the lowest
// bits of such a generator repeat after very few steps.
Bytes Pattern(size_t size, uint32_t seed) {
  Bytes bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

Sha256Digest ShaOf(const Bytes& bytes) {
  return Sha256Of(bytes.data(), bytes.size());
}

// An original game, its translated files as inject-all leaves them, and a patch made from them.
struct Game {
  // Declared before the paths below, which are initialised from it; members are initialised in the
  // order of their declaration.
  TempDir dir;
  Bytes script = Pattern(40000, 1);
  Bytes names = Pattern(3000, 2);
  Bytes scriptPatched;
  Bytes namesPatched;
  Bytes added = "a file only the translation has";
  std::string orig = dir / "orig";
  std::string patched = dir / "patched";
  std::string patch = dir / "patch";
  std::string game = dir / "game";

  Game() {
    // Two kinds of change in one file: five bytes replaced in place, then 20 bytes inserted, which
    // shifts everything after them, so the result has 40,020 bytes. names.bin is cut to 2,000
    // bytes and gets five new ones, so it ends up shorter than its original.
    scriptPatched = script;
    scriptPatched.replace(1000, 5, "HELLO");
    scriptPatched.insert(20000, "a longer translation");
    namesPatched = names.substr(0, 2000) + "short";
    WriteFile(orig + "/data/script.bin", script);
    WriteFile(orig + "/names.bin", names);
    // The same in both folders, so the patch must not carry it.
    WriteFile(orig + "/same.bin", "unchanged");
    WriteFile(patched + "/data/script.bin", scriptPatched);
    WriteFile(patched + "/names.bin", namesPatched);
    WriteFile(patched + "/same.bin", "unchanged");
    WriteFile(patched + "/data/new/added.txt", added);
    // This report is only in the patched folder. Without the leaveOut entry in Make it would look
    // like a file that the translation adds.
    WriteFile(patched + "/hmrtext-fit.tsv", "path\toffset\n");
    // The patch is applied to this copy, so the folder it was made from keeps its originals.
    fs::copy(PathOf(orig), PathOf(game), fs::copy_options::recursive);
  }

  // The note has quotes and a line break, so that the manifest's quoting is put to use. Every
  // successful call also reports one warning, for the file left out, so tests that use this
  // overload find it among the problems.
  MakePatchResult Make(CollectingReporter& report, const std::string& name = "Fan translation") {
    MakePatchRequest request;
    request.originalDir = orig;
    request.patchedDir = patched;
    request.patchDir = patch;
    request.name = name;
    request.note = "v1 \"beta\"\nby us";
    request.leaveOut.push_back({"hmrtext-fit.tsv", "the fit report: left out"});
    return MakePatch(request, report);
  }
  // For tests that need the patch only as a starting point. The ASSERT returns from this function
  // alone: after a failure the calling test goes on.
  void Make() {
    CollectingReporter report;
    ASSERT_TRUE(Make(report).written);
  }
  // The game as a player sees it, without the backup folder, whose name changes with each run.
  // erase returns the entry after the removed one, so two backup entries in a row are both
  // dropped.
  Tree Patched() const {
    Tree tree = Snapshot(game);
    for (auto it = tree.begin(); it != tree.end();) {
      it = it->first.rfind(".hmrtext-backup", 0) == 0 ? tree.erase(it) : std::next(it);
    }
    return tree;
  }
  // The folder "data/new/" is listed because the original game does not have it and the patch must
  // create it.
  Tree Expected() const {
    return {{"data/", ""},
            {"data/script.bin", Brief(scriptPatched)},
            {"data/new/", ""},
            {"data/new/added.txt", Brief(added)},
            {"names.bin", Brief(namesPatched)},
            {"same.bin", Brief("unchanged")}};
  }
};

// Warnings are included, so comparing with an empty list proves that nothing at all was reported,
// and a failure prints the texts.
std::vector<std::string> Reasons(const CollectingReporter& report) {
  std::vector<std::string> reasons;
  for (const Problem& problem : report.problems) reasons.push_back(problem.reason);
  return reasons;
}

TEST(PatchManifest, RoundTripsItsTextsAndRefusesPathsThatLeaveTheFolder) {
  PatchManifest manifest;
  // Quotes, a backslash, a line break, a tab and a control byte cannot all stand as they are in a
  // quoted TOML string, so the round trip depends on the writer's escaping and the parser's
  // undoing it. The other characters take several bytes in UTF-8.
  manifest.name = "名前 \"quoted\" \\ back";
  manifest.note = "line\nnext\ttab\x01";
  PatchFileEntry file;
  file.path = "数据/a b.bin";
  // The largest unsigned 32-bit value: a size kept in a signed 32-bit number would not come back
  // the same.
  file.sourceSize = 4294967295u;
  file.sourceSha = ShaOf("x");
  file.resultSize = 0;
  file.resultSha = ShaOf("");
  file.delta = "files/数据/a b.bin.vcdiff";
  manifest.files.push_back(file);
  // The same variable again: size and digests stay from the first entry, and only the path, the
  // delta and the added flag differ.
  file.path = "new.txt";
  file.added = true;
  file.delta = "files/new.txt.vcdiff";
  manifest.files.push_back(file);
  PatchManifest read;
  std::string error;
  ASSERT_TRUE(ParseManifest(ManifestText(manifest), &read, &error)) << error;
  EXPECT_EQ(read.name, manifest.name);
  EXPECT_EQ(read.note, manifest.note);
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[0].path, "数据/a b.bin");
  EXPECT_EQ(read.files[0].sourceSize, 4294967295u);
  EXPECT_EQ(read.files[0].sourceSha, ShaOf("x"));
  EXPECT_EQ(read.files[0].resultSha, ShaOf(""));
  EXPECT_FALSE(read.files[0].added);
  EXPECT_TRUE(read.files[1].added);

  // A manifest that is valid except for what the caller passes in, so that a refusal can only come
  // from the path or the extra text. The 64 repeated letters are well-formed digests.
  const auto manifestWith = [](const std::string& path, const std::string& more = "") {
    return "[patch]\nname = \"p\"\n[[files]]\npath = " + TomlQuoted(path) +
           "\nsource_size = 1\nsource_sha256 = \"" + std::string(64, 'a') +
           "\"\nresult_size = 1\nresult_sha256 = \"" + std::string(64, 'b') +
           "\"\ndelta = \"files/x.vcdiff\"\n" + more;
  };
  // The Windows rules hold on every platform. Device names count with an extension (NUL.txt) and
  // in lower case (com1), the backup folder is recognised in other letter case, and "A" after "a"
  // is the same file listed twice. The delta's path is held to the same rule about '..' as the
  // file's own.
  const struct {
    std::string text;
    const char* error;  // a part of the reason
  } kRefused[] = {
      {manifestWith("../outside.bin"), "has a '..' name"},
      {manifestWith("data/../../x"), "has a '..' name"},
      {manifestWith("/etc/passwd"), "is absolute"},
      {manifestWith("C:/Windows/win.ini"), "holds a colon"},
      {manifestWith("data\\..\\x"), "holds a backslash"},
      {manifestWith("file.bin:stream"), "holds a colon"},
      {manifestWith("data/NUL.txt"), "has a Windows device name"},
      {manifestWith("com1"), "has a Windows device name"},
      {manifestWith("data./x"), "ending in a dot or a space"},
      {manifestWith("a//b"), "has an empty name"},
      {manifestWith(""), "is empty"},
      {manifestWith(".HMRTEXT-backup/x"), "inside the backup folder"},
      {manifestWith("a", "[[files]]\npath = \"A\"\nsource_size = 1\nsource_sha256 = \"" +
                             std::string(64, 'a') + "\"\nresult_size = 1\nresult_sha256 = \"" +
                             std::string(64, 'b') + "\"\ndelta = \"files/y.vcdiff\"\n"),
       "is listed twice"},
      {"[patch]\nname = \"p\"\n[[files]]\npath = \"a\"\nsource_size = 1\nsource_sha256 = \"" +
           std::string(64, 'a') + "\"\nresult_size = 1\nresult_sha256 = \"" + std::string(64, 'b') +
           "\"\ndelta = \"../../x.vcdiff\"\n",
       "has a '..' name"},
      {"[patch]\nname = \"p\"\n[[files]]\npath = \"a\"\nsource_size = -1\n", "must be a size"},
      {"[patch]\nname = \"p\"\n[[files]]\npath = \"a\"\nsource_size = 1\nsource_sha256 = \"abc\"\n",
       "64 hexadecimal digits"},
      {"[patch]\nname = \"p\"\nformat = 2\n", "later format"},
      {"[files]\n", "no [patch] table"},
      {"[patch\n", "line 1"},
  };
  for (const auto& refused : kRefused) {
    SCOPED_TRACE(refused.text);
    EXPECT_FALSE(ParseManifest(refused.text, &read, &error));
    EXPECT_NE(error.find(refused.error), std::string::npos) << error;
  }
  // A journal names only temporary files for removal, never a game's file.
  PatchJournal journal;
  journal.patch = "p";
  journal.files.push_back(manifest.files[0]);
  // In a journal this field holds the path of a temporary file in the game folder, where a
  // manifest has the delta's path in the patch folder.
  journal.files[0].delta = "数据/.hmrtext-1f-p2.tmp";
  PatchJournal journalRead;
  ASSERT_TRUE(ParseJournal(JournalText(journal), &journalRead, &error)) << error;
  EXPECT_EQ(journalRead.files[0].delta, "数据/.hmrtext-1f-p2.tmp");
  // The game file's own path: if it were accepted, cleaning up after a stopped run could delete
  // that file.
  journal.files[0].delta = "数据/a b.bin";
  EXPECT_FALSE(ParseJournal(JournalText(journal), &journalRead, &error));
  EXPECT_NE(error.find("is no temporary file's name"), std::string::npos) << error;

  // The edges of the grouping: 999 gets no comma, four digits get one, and ten digits get three
  // with a single digit in front.
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(5234), "5,234");
  EXPECT_EQ(GroupedNumber(4294967295u), "4,294,967,295");
}

TEST(MakePatch, CarriesChangedAndNewFilesLeavesOutTheRestAndTheDeltasDecode) {
  Game game;
  CollectingReporter report;
  const MakePatchResult made = game.Make(report);
  ASSERT_TRUE(made.written) << (report.problems.empty() ? "" : report.problems[0].reason);
  // Two files changed, one added and one identical. The fit report is in none of the three counts.
  EXPECT_EQ(made.changed, 2u);
  EXPECT_EQ(made.added, 1u);
  EXPECT_EQ(made.identical, 1u);
  ASSERT_EQ(report.problems.size(), 1u);  // the fit report, a warning
  EXPECT_EQ(report.problems[0].severity, Problem::Severity::kWarning);
  EXPECT_EQ(report.problems[0].path, game.patched + "/hmrtext-fit.tsv");
  // same.bin has no delta here, and each delta keeps the folder path of its file below "files/".
  EXPECT_EQ(ListFilesRecursive(game.patch),
            (std::vector<std::string>{"README.txt", "files/data/new/added.txt.vcdiff",
                                      "files/data/script.bin.vcdiff", "files/names.bin.vcdiff",
                                      "patch.toml"}));

  PatchManifest manifest;
  std::string error;
  ASSERT_TRUE(ParseManifest(ReadFile(game.patch + "/patch.toml"), &manifest, &error)) << error;
  EXPECT_EQ(manifest.name, "Fan translation");
  EXPECT_EQ(manifest.note, "v1 \"beta\"\nby us");
  ASSERT_EQ(manifest.files.size(), 3u);
  // In the order of the manifest, which is sorted by path; the loop pairs the two lists by index.
  const struct {
    const char* path;
    const Bytes* source;  // null: a new file
    const Bytes* result;
  } kFiles[] = {{"data/new/added.txt", nullptr, &game.added},
                {"data/script.bin", &game.script, &game.scriptPatched},
                {"names.bin", &game.names, &game.namesPatched}};
  for (size_t i = 0; i < 3; ++i) {
    const PatchFileEntry& file = manifest.files[i];
    SCOPED_TRACE(file.path);
    EXPECT_EQ(file.path, kFiles[i].path);
    EXPECT_EQ(file.added, kFiles[i].source == nullptr);
    EXPECT_EQ(file.delta, "files/" + file.path + ".vcdiff");
    // A new file is encoded against an empty source, so its delta alone has to yield the whole
    // content.
    const Bytes source = kFiles[i].source != nullptr ? *kFiles[i].source : Bytes();
    if (!file.added) {
      EXPECT_EQ(file.sourceSize, source.size());
      EXPECT_EQ(file.sourceSha, ShaOf(source));
    }
    EXPECT_EQ(file.resultSize, kFiles[i].result->size());
    EXPECT_EQ(file.resultSha, ShaOf(*kFiles[i].result));
    const Bytes delta = ReadFile(game.patch + "/" + file.delta);
    std::vector<uint8_t> decoded;
    std::string reason;
    // Decoding with the original as source must give back the translated bytes exactly, which
    // checks the delta itself and not only what the manifest says about it.
    ASSERT_TRUE(vcdiff::Decode({reinterpret_cast<const uint8_t*>(source.data()), source.size()},
                               {reinterpret_cast<const uint8_t*>(delta.data()), delta.size()},
                               &decoded, &reason))
        << reason;
    EXPECT_EQ(Bytes(decoded.begin(), decoded.end()), *kFiles[i].result);
  }
  // The players' README names every source checksum.
  const Bytes readme = ReadFile(game.patch + "/README.txt");
  // The README has CRLF line ends, and the size in it is grouped: 40000 is shown as 40,000.
  EXPECT_NE(readme.find("data/script.bin\r\n    your game's file: 40,000 bytes, SHA-256 " +
                        ShaOf(game.script).Hex()),
            Bytes::npos)
      << readme;
  EXPECT_NE(readme.find("data/new/added.txt  (new)"), Bytes::npos);

  // Once more into the same folder: refused, the patch as it was.
  const auto before = Snapshot(game.patch);
  CollectingReporter again;
  // The folder now holds the first patch, and that is reason enough for the refusal, even though
  // the same patch would be written again.
  EXPECT_FALSE(game.Make(again).written);
  EXPECT_EQ(Reasons(again),
            std::vector<std::string>{"not empty: a patch is written into a new or empty folder"});
  EXPECT_EQ(Snapshot(game.patch), before);
}

// xdelta3 decodes what make-patch writes to the very bytes, as a player's tool would.
TEST(MakePatch, Xdelta3DecodesEveryDelta) {
  const std::string xdelta3 = FindProgram("xdelta3");
  // The tool is optional on a test machine; the previous test covers the decoding without it.
  if (xdelta3.empty()) GTEST_SKIP() << "xdelta3 is not installed";
  Game game;
  game.Make();
  const struct {
    std::string source;  // empty: a new file, no source
    std::string delta;
    const Bytes* result;
  } kFiles[] = {
      {game.orig + "/data/script.bin", "files/data/script.bin.vcdiff", &game.scriptPatched},
      {game.orig + "/names.bin", "files/names.bin.vcdiff", &game.namesPatched},
      {"", "files/data/new/added.txt.vcdiff", &game.added},
  };
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.delta);
    // -d decodes and -f overwrites, which is needed because out.bin is still there from the file
    // before.
    std::vector<std::string> args = {"-d", "-f"};
    // The delta of a new file refers to no source, so the option is left out altogether.
    if (!file.source.empty()) args.insert(args.end(), {"-s", file.source});
    args.insert(args.end(), {game.patch + "/" + file.delta, game.dir / "out.bin"});
    const RunResult run = RunProgram(xdelta3, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(game.dir / "out.bin"), *file.result);
  }
}

TEST(MakePatch, RefusesWhatAPatchCannotCarryAndWritesNoHalfPatch) {
#ifndef _WIN32  // where such a name is no file
  {
    Game game;
    WriteFile(game.patched + "/data/aux.dat", "x");  // no Windows player could apply it
    CollectingReporter report;
    EXPECT_FALSE(game.Make(report).written);
    // Only the first problem is compared, since the fit report's warning may come after it.
    EXPECT_EQ(Reasons(report)[0],
              "a patch cannot carry this file: its path has a Windows device name");
    // The patch folder holds no file: the name is refused before anything is written.
    EXPECT_EQ(ListFilesRecursive(game.patch), std::vector<std::string>{});
  }
  {
    Game game;
    // In byte order capitals come before small letters, so 'Names.BIN' is met first and
    // 'names.bin' is the one reported as clashing with it.
    WriteFile(game.patched + "/Names.BIN", "x");  // one file with names.bin on Windows
    CollectingReporter report;
    EXPECT_FALSE(game.Make(report).written);
    ASSERT_EQ(report.problems.size(), 2u);  // after the fit report's warning
    EXPECT_EQ(report.problems[1].reason,
              "a patch cannot carry this file: Windows takes its path for that of 'Names.BIN'");
    EXPECT_EQ(report.problems[1].path, game.patched + "/names.bin");
  }
#endif
  {
    Game game;
    MakePatchRequest request;
    request.originalDir = game.orig;
    request.patchedDir = game.patched;
    // A patch folder in here would be met among the translated files when that folder is walked.
    request.patchDir = game.patched + "/patch";
    CollectingReporter report;
    EXPECT_FALSE(MakePatch(request, report).written);
    // This request leaves nothing out, yet no other problem appears: the place of the patch folder
    // is settled before the files are looked at.
    EXPECT_EQ(Reasons(report),
              std::vector<std::string>{"inside '" + game.patched +
                                       "': a patch goes into a folder of its own"});
  }
  {
    // A full disk at any point leaves no manifest behind (nothing that could be applied), or,
    // once there is room enough, the whole patch.
    Game game;
    bool written = false;
    // The allowance goes 0, 50, 150, 350, 750 and so on. Doubling gets past the size of the whole
    // patch in few rounds while the early ones still fail near the start.
    for (uint64_t bytes = 0; !written; bytes = bytes * 2 + 50) {
      SCOPED_TRACE(bytes);
      // A folder with anything in it is refused, so what a failed round left would give the next
      // one the wrong error.
      fs::remove_all(PathOf(game.patch));
      CollectingReporter report;
      {
        // The fault lasts only for this inner block, so the checks afterwards run without it.
        const WriteFault fault(bytes);
        written = game.Make(report).written;
      }
      if (written) {
        // The README, the manifest and three deltas.
        EXPECT_EQ(ListFilesRecursive(game.patch).size(), 5u);
        break;
      }
      EXPECT_EQ(report.problems.back().kind, Problem::Kind::kWrite);
      EXPECT_FALSE(FileExists(game.patch + "/patch.toml"));
      // Deltas must be gone as well as the manifest; files of other names are let through here.
      for (const std::string& file : ListFilesRecursive(game.patch)) {
        EXPECT_EQ(file.find(".vcdiff"), std::string::npos) << file;
      }
    }
  }
}

TEST(ApplyPatch, AppliesKeepsTheOriginalsFindsItDoneAndUndoes) {
  Game game;
  game.Make();
  const auto original = Snapshot(game.game);
  CollectingReporter report;
  const ApplyResult applied = ApplyPatch(game.patch, game.game, {}, report);
  // No warnings either: an ordinary run has nothing to report.
  EXPECT_EQ(Reasons(report), std::vector<std::string>{});
  EXPECT_EQ(applied.applied, 3u);
  EXPECT_EQ(applied.patch, "Fan translation");
  EXPECT_EQ(game.Patched(), game.Expected());
  // The originals below the backup folder, by their paths, with the journal.
  ASSERT_EQ(applied.backup.rfind(".hmrtext-backup/Fan translation-", 0), 0u) << applied.backup;
  // The result gives the backup's path relative to the game folder.
  const std::string backup = game.game + "/" + applied.backup;
  // Only the two changed files had an original to keep. The added file had none, and same.bin was
  // not touched.
  EXPECT_EQ(ListFilesRecursive(backup),
            (std::vector<std::string>{".hmrtext-journal.toml", "data/script.bin", "names.bin"}));
  EXPECT_EQ(ReadFile(backup + "/data/script.bin"), game.script);
  PatchJournal journal;
  std::string error;
  ASSERT_TRUE(ParseJournal(ReadFile(backup + "/.hmrtext-journal.toml"), &journal, &error));
  EXPECT_EQ(journal.state, JournalState::kApplied);

  // Again: every file already patched, nothing touched.
  const auto patched = Snapshot(game.game);
  CollectingReporter again;
  const ApplyResult second = ApplyPatch(game.patch, game.game, {}, again);
  EXPECT_EQ(again.Failures(), 0u);
  EXPECT_EQ(second.applied, 0u);
  EXPECT_EQ(second.alreadyPatched, 3u);
  EXPECT_EQ(Snapshot(game.game), patched);

  CollectingReporter undoReport;
  const UndoResult undone = UndoPatch(game.patch, game.game, undoReport);
  EXPECT_EQ(Reasons(undoReport), std::vector<std::string>{});
  // The two changed files come back from the backup. The added file has no original and is
  // deleted.
  EXPECT_EQ(undone.restored, 2u);
  EXPECT_EQ(undone.removed, 1u);
  // Compared with folders included, so the undo must also remove the backup folder and the
  // "data/new/" that the patch created.
  EXPECT_EQ(Snapshot(game.game), original);

  CollectingReporter none;
  // With the backup gone there is nothing to undo. That is reported as a problem instead of
  // passing in silence.
  UndoPatch(game.patch, game.game, none);
  EXPECT_EQ(Reasons(none),
            std::vector<std::string>{"no backup of the patch 'Fan translation' to undo here"});
}

TEST(ApplyPatch, NamesEveryFileOfAnotherVersionAndWritesNothing) {
  Game game;
  game.Make();
  // Three different mismatches at once: a changed original with one byte more, one that is gone,
  // and a player's own file where the patch wants to add one.
  WriteFile(game.game + "/names.bin", game.names + "x");
  fs::remove(PathOf(game.game + "/data/script.bin"));
  WriteFile(game.game + "/data/new/added.txt", "the player's own");
  const auto before = Snapshot(game.game);
  CollectingReporter report;
  const ApplyResult result = ApplyPatch(game.patch, game.game, {}, report);
  EXPECT_TRUE(result.wrongVersion);
  std::vector<std::string> lines;
  for (const SourceCheck& check : result.checks) {
    // A check with nothing to complain about is described by an empty text, so only the mismatches
    // are collected.
    if (const std::string line = DescribeSourceCheck(check); !line.empty()) lines.push_back(line);
  }
  // All three are listed, in path order, rather than only the first one met. The sizes follow from
  // the setup: "the player's own" has 16 bytes, and 3,000 bytes with an "x" added make 3,001.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "'data/new/added.txt' is there already (16 bytes, SHA-256 " +
                           ShaOf("the player's own").Hex() +
                           "); the patch adds it as 31 bytes, "
                           "SHA-256 " +
                           ShaOf(game.added).Hex(),
                       "'data/script.bin' is not in the game folder; the patch needs 40,000 "
                       "bytes, SHA-256 " +
                           ShaOf(game.script).Hex(),
                       "'names.bin' is not the version this patch was made for: 3,001 bytes, "
                       "SHA-256 " +
                           ShaOf(game.names + "x").Hex() +
                           "; the patch needs 3,000 "
                           "bytes, SHA-256 " +
                           ShaOf(game.names).Hex()}));
  EXPECT_EQ(Snapshot(game.game), before);
}

TEST(ApplyPatch, RefusesAHostileManifestOrDeltaAndWritesNothing) {
  Game game;
  game.Make();
  const Bytes manifest = ReadFile(game.patch + "/patch.toml");
  const Bytes delta = ReadFile(game.patch + "/files/names.bin.vcdiff");
  // Takes its text by value, so the manifest read above stays intact for the next case. The
  // searched text must occur: otherwise find returns npos and replace throws, so a change in the
  // manifest's layout cannot turn a case into one that tests nothing.
  const auto replaced = [](Bytes text, const Bytes& from, const Bytes& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each case spoils one thing and keeps the rest valid. In the last one the delta decodes
  // properly, but the manifest expects another digest, so only the comparison of the result can
  // refuse it.
  const struct {
    const char* what;
    Bytes manifest;
    Bytes namesDelta;
    const char* reason;  // a part of the one reason
  } kCases[] = {
      {"a path out of the game",
       replaced(manifest, "path = \"names.bin\"", "path = \"../names.bin\""), delta,
       "has a '..' name"},
      {"a device", replaced(manifest, "path = \"names.bin\"", "path = \"con.bin\""), delta,
       "Windows device name"},
      {"a truncated delta", manifest, delta.substr(0, delta.size() / 2),
       "not a delta this patch can use"},
      {"no delta at all", manifest, "", "not a delta this patch can use"},
      {"garbage", manifest, Pattern(500, 9), "not a delta this patch can use"},
      {"a delta of other bytes",
       replaced(manifest, ShaOf(game.namesPatched).Hex(), ShaOf("x").Hex()), delta,
       "decodes to other bytes than the patch's result for 'names.bin'"},
  };
  const auto before = Snapshot(game.game);
  for (const auto& each : kCases) {
    SCOPED_TRACE(each.what);
    // Both files are written anew for every case, which also removes the damage of the one before.
    WriteFile(game.patch + "/patch.toml", each.manifest);
    WriteFile(game.patch + "/files/names.bin.vcdiff", each.namesDelta);
    CollectingReporter report;
    const ApplyResult result = ApplyPatch(game.patch, game.game, {}, report);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].reason.find(each.reason), std::string::npos)
        << report.problems[0].reason;
    // The deltas of the other two files are still good, but one bad entry keeps the whole patch
    // from being applied.
    EXPECT_EQ(result.applied, 0u);
    EXPECT_EQ(Snapshot(game.game), before);
  }
}

// A full disk at any point of the run: the game is as it was, with nothing of the run left in
// it, or (once there is room enough) patched.
TEST(ApplyPatch, AFullDiskLeavesTheGameAsItWas) {
  Game game;
  game.Make();
  // One game serves every round: a failed run must restore it exactly, so the next can start
  // without a new copy.
  const auto before = Snapshot(game.game);
  bool done = false;
  // Steps shorter than a journal, so that each of its three writes fails in one of them too.
  for (uint64_t bytes = 0; !done; bytes += 512) {
    SCOPED_TRACE(bytes);
    CollectingReporter report;
    ApplyResult result;
    {
      // Ends with its block, before the folder is compared.
      const WriteFault fault(bytes);
      result = ApplyPatch(game.patch, game.game, {}, report);
    }
    // Only failures count here, not warnings. The first run without one ends the loop.
    done = report.Failures() == 0;
    if (done) {
      // Patched() leaves out the backup, which a successful run keeps for the undo.
      EXPECT_EQ(game.Patched(), game.Expected());
    } else {
      EXPECT_EQ(report.problems.back().kind, Problem::Kind::kWrite);
      // The full snapshot, so a leftover temporary file or an empty backup folder fails the test
      // too.
      EXPECT_EQ(Snapshot(game.game), before);
    }
  }
}

// A rename that fails puts back every rename before it; a run killed between two renames is
// finished by the next apply-patch, or undone by apply-patch --undo.
TEST(ApplyPatch, AFailedRenameIsUndoneAndAStoppedRunFinishedOrUndone) {
  Game game;
  game.Make();
  const auto before = Snapshot(game.game);
  // Two renames for each of the two changed files, one for the added one.
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    ApplyOptions failing;
    // Counted from 1, so the five rounds make each of the five renames fail once, from the first,
    // with nothing to put back, to the last, with four.
    failing.failRename = k;
    CollectingReporter report;
    ApplyPatch(game.patch, game.game, failing, report);
    EXPECT_EQ(Reasons(report), std::vector<std::string>{"the rename failed (test)"});
    EXPECT_EQ(Snapshot(game.game), before);
  }
  // Up to 4 only: after the fifth rename none would be left to do, and the run would not have
  // stopped between two of them.
  for (int k = 1; k <= 4; ++k) {
    for (const bool undo : {false, true}) {
      SCOPED_TRACE(std::to_string(k) + (undo ? " undone" : " finished"));
      ApplyOptions stopping;
      stopping.stopAfterRenames = k;
      CollectingReporter report;
      EXPECT_TRUE(ApplyPatch(game.patch, game.game, stopping, report).stopped);
      // Shows that the stop really left the game changed; without it the recovery below could pass
      // with nothing to recover.
      EXPECT_NE(Snapshot(game.game), before);
      CollectingReporter next;
      if (undo) {
        UndoPatch(game.patch, game.game, next);
        EXPECT_EQ(Reasons(next), std::vector<std::string>{});
        EXPECT_EQ(Snapshot(game.game), before);
      } else {
        const ApplyResult finished = ApplyPatch(game.patch, game.game, {}, next);
        EXPECT_EQ(Reasons(next), std::vector<std::string>{});
        // The interrupted run is completed first, and the same call then goes on to its usual
        // checks. By then all three files are patched, hence the alreadyPatched of 3.
        EXPECT_TRUE(finished.recovered.found && finished.recovered.finished);
        EXPECT_EQ(finished.alreadyPatched, 3u);
        EXPECT_EQ(game.Patched(), game.Expected());
        CollectingReporter undoReport;
        // Puts the game back for the next round and shows that a run completed afterwards can be
        // undone like any other.
        UndoPatch(game.patch, game.game, undoReport);
        EXPECT_EQ(Reasons(undoReport), std::vector<std::string>{});
      }
      // Ends the test on a difference, because every later round would start from the wrong files
      // and fail for that reason alone.
      ASSERT_EQ(Snapshot(game.game), before);
    }
  }
}

// A run killed while it wrote its temporary files left the game as it was: the next run removes
// them and its backup folder, and applies the patch.
TEST(ApplyPatch, ARunStoppedBeforeItsRenamesIsCleanedUp) {
  Game game;
  game.Make();
  const auto before = Snapshot(game.game);
  PatchJournal journal;
  journal.patch = "Fan translation";
  journal.made = "2027-01-05 03:00:00";
  // This state says that no rename has been made yet, so the game's files are still the originals
  // and the leftovers can simply be removed.
  journal.state = JournalState::kPreparing;
  PatchFileEntry file;
  file.path = "names.bin";
  file.sourceSize = game.names.size();
  file.sourceSha = ShaOf(game.names);
  file.resultSize = game.namesPatched.size();
  file.resultSha = ShaOf(game.namesPatched);
  // Names the temporary file written below. The clean-up finds it through this field.
  file.delta = ".hmrtext-1-p0.tmp";
  journal.files.push_back(file);
  // The folder's name is put together from the journal's patch name and its time without the
  // punctuation.
  const std::string backup = game.game + "/.hmrtext-backup/Fan translation-20270105-030000";
  WriteFile(backup + "/.hmrtext-journal.toml", JournalText(journal));
  // The first 100 of the 2,005 bytes, as when the run was stopped in the middle of a write.
  WriteFile(game.game + "/.hmrtext-1-p0.tmp", game.namesPatched.substr(0, 100));
  // A damaged journal beside it is passed over with a warning: the checks still guard the game.
  const std::string damaged = game.game + "/.hmrtext-backup/old/.hmrtext-journal.toml";
  // The table's bracket is never closed, so the journal cannot be parsed.
  WriteFile(damaged, "[journal\n");
  CollectingReporter report;
  const ApplyResult applied = ApplyPatch(game.patch, game.game, {}, report);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].path, damaged);
  EXPECT_EQ(report.problems[0].severity, Problem::Severity::kWarning);
  // The run leaves the damaged backup in place, so the test removes it; otherwise the last
  // comparison with the untouched game would fail.
  fs::remove_all(PathOf(game.game + "/.hmrtext-backup/old"));
  EXPECT_TRUE(applied.recovered.found);
  // Found but not finished: the old run is discarded, and all three files are then applied from
  // the start.
  EXPECT_FALSE(applied.recovered.finished);
  EXPECT_EQ(applied.applied, 3u);
  EXPECT_EQ(game.Patched(), game.Expected());
  // The abandoned folder is gone; the new run keeps its originals in a folder of its own.
  EXPECT_FALSE(fs::exists(PathOf(backup)));
  CollectingReporter undo;
  UndoPatch(game.patch, game.game, undo);
  EXPECT_EQ(Snapshot(game.game), before);
}

TEST(ApplyPatch, UndoChecksTheBackupAgainstTheManifest) {
  Game game;
  game.Make();
  CollectingReporter report;
  const ApplyResult applied = ApplyPatch(game.patch, game.game, {}, report);
  ASSERT_EQ(applied.applied, 3u);
  // Only one of the two kept originals is spoiled, so the other could still be restored.
  WriteFile(game.game + "/" + applied.backup + "/names.bin", "not the original");
  // Taken after the backup was altered, with the patch applied: this is the state the refused undo
  // has to leave.
  const auto before = Snapshot(game.game);
  CollectingReporter undo;
  UndoPatch(game.patch, game.game, undo);
  ASSERT_EQ(undo.problems.size(), 1u);
  // Only the beginning is compared, up to the 16 bytes that "not the original" has.
  EXPECT_EQ(undo.problems[0].reason.rfind("not the original the patch was made for: 16 bytes", 0),
            0u)
      << undo.problems[0].reason;
  // The undo is all or nothing too: script.bin stays patched and the added file stays, although
  // neither depends on the spoiled backup.
  EXPECT_EQ(Snapshot(game.game), before);
}

}  // namespace
