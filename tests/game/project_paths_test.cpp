// The paths of a project file and the files its patterns find: what a path may hold, how the
// file is read, how "**" matches, which folders the listing leaves out or cannot read, and where
// inject-all may write.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "fileio/folder_list.h"
#include "game/game_files.h"
#include "game/game_test_helpers.h"
#include "game/project.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using namespace game_testing;

std::string Entry(const std::string& path) {
  return "[[files]]\nkind = \"records\"\npath = \"" + path + "\"\n";
}

TEST(ProjectPaths, ControlCharactersAreRefusedLikeALeavingPath) {
  const struct {
    const char* key;
    const char* value;  // as written in TOML
    const char* shown;
  } kCases[] = {
      {"path", "a\\u0000.tbl", "a\\x00.tbl"},  // would cut the path: two entries, one file
      {"path", "data/\\u0001b.tbl", "data/\\x01b.tbl"},
      {"path", "data\\t/b.tbl", "data\\x09/b.tbl"},
      {"path", "b\\u001F.tbl", "b\\x1F.tbl"},
      {"path", "b\\u007F.tbl", "b\\x7F.tbl"},
      {"package", "data\\u0000.pak", "data\\x00.pak"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    const std::string toml = std::string("[[files]]\nkind = \"script\"\n") +
                             (std::string_view(c.key) == "package" ? "path = \"a\"\n" : "") +
                             c.key + " = \"" + c.value + "\"\n";
    Project project;
    std::string error;
    EXPECT_FALSE(ParseProject(toml, &project, &error));
    EXPECT_NE(error.find(std::string("'") + c.key + "' '" + c.shown +
                         "' in entry 1 of [[files]] holds a control character"),
              std::string::npos)
        << error;
    EXPECT_EQ(error.find('\0'), std::string::npos);
  }
  // The characters from a blank up are names' own.
  Project project;
  std::string error;
  EXPECT_TRUE(ParseProject(Entry("a b~\xE4\xB8\x80.tbl"), &project, &error)) << error;
}

TEST(ProjectPaths, CharactersBeyondAsciiOnlyInStringsAndComments) {
  // Where the parser looks for blanks, some of them (U+0420, U+2C10) once reached a place its
  // tables of Unicode blanks do not cover: refused before it sees them.
  for (const char* text : {"[[files]]\nkind = \"records\"\npath\xD0\xA0= \"a\"\n",
                           "[[files]]\nkind = \"records\"\npath = \"a\" \xE2\xB0\x90\n"}) {
    Project project;
    std::string error;
    EXPECT_FALSE(ParseProject(text, &project, &error));
    EXPECT_NE(error.find("line 3, column "), std::string::npos) << error;
    EXPECT_NE(error.find("beyond ASCII outside a string or comment"), std::string::npos) << error;
  }
  // In every kind of string and in comments they are the texts' own.
  const char kFine[] =
      "\xEF\xBB\xBF# \xD0\xA0 comment\n[[files]]\nkind = \"records\" # \xE2\xB0\x90\n"
      "path = '\xE4\xB8\x80\\\xD0\xA0.tbl'\n\n"
      "[[files]]\nkind = \"records\"\npath = \"\\\"\xD0\xA0\\\"\"\n\n"
      "[[files]]\nkind = \"records\"\npath = \"\"\"\xD0\xA0\"\"\"\"\n\n"
      "[[files]]\nkind = \"records\"\npath = \'\'\'\n\xD0\xA0\'\'\'\'\n";
  Project project;
  std::string error;
  ASSERT_TRUE(ParseProject(kFine, &project, &error)) << error;
  ASSERT_EQ(project.entries.size(), 4U);
  EXPECT_EQ(project.entries[0].path, "\xE4\xB8\x80/\xD0\xA0.tbl");
  EXPECT_EQ(project.entries[1].path, "\"\xD0\xA0\"");
  EXPECT_EQ(project.entries[2].path, "\xD0\xA0\"");
  EXPECT_EQ(project.entries[3].path, "\xD0\xA0'");
  // Strings keep their texts whole: a backslash at a line's end before a character beyond ASCII
  // (the blanks after it dropped), quotes and backslashes in a literal string, a quoted key.
  const char kTexts[] =
      "encoding = \"\"\"\\\n   \xC3\xA9\xE4\xB8\x80\"\"\"\n"
      "[[files]]\nkind = \"records\"\npath = 'a\"b\\\xC3\xA9'\n";
  ASSERT_TRUE(ParseProject(kTexts, &project, &error)) << error;
  EXPECT_EQ(project.encoding, "\xC3\xA9\xE4\xB8\x80");
  EXPECT_EQ(project.entries[0].path, "a\"b/\xC3\xA9");
  EXPECT_FALSE(ParseProject("\"\xE4\xB8\x80\" = 1\n" + Entry("a"), &project, &error));
  EXPECT_NE(error.find("unknown key '\xE4\xB8\x80'"), std::string::npos) << error;
  EXPECT_FALSE(ParseProject("encoding = \"\\\xC3\xA9\"\n" + Entry("a"), &project, &error));
  EXPECT_NE(error.find("line 1, column 13: a backslash before a character beyond ASCII"),
            std::string::npos)
      << error;
}

// The text as UTF-16 with a byte order mark, little- or big-endian.
Bytes Utf16(const std::u16string& text, bool bigEndian) {
  Bytes bytes = bigEndian ? B("\xFE\xFF") : B("\xFF\xFE");
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

TEST(ProjectPaths, ProjectFilesSavedAsUtf16AreRead) {
  // Notepad's "Unicode": a CJK name, one beyond the first plane (a surrogate pair), CR LF.
  const std::u16string text =
      u"[[files]]\r\nkind = \"records\"\r\npath = \"\u4E00/\U00020000.tbl\"\r\n";
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    Project project;
    std::string error;
    ASSERT_TRUE(ParseProject(Utf16(text, bigEndian), &project, &error)) << error;
    ASSERT_EQ(project.entries.size(), 1U);
    EXPECT_EQ(project.entries[0].path, "\xE4\xB8\x80/\xF0\xA0\x80\x80.tbl");
  }
  const struct {
    Bytes bytes;
    const char* error;
  } kRefused[] = {
      {Utf16(u"[[files]]", false) + B("k"), "UTF-16 with an odd number of bytes"},
      {Utf16(u"path = \"\xD800\"", false), "UTF-16 with a lone surrogate at byte 18"},
      {Utf16(u"path = \"\xDC00\"", true), "UTF-16 with a lone surrogate at byte 18"},
      // No byte order mark: zeros between the letters, which no UTF-8 project holds.
      {B("[\0[\0f\0i\0l\0e\0s\0]\0]\0"), "UTF-16 without a byte order mark"},
      {B("\0[\0[\0f\0i\0l\0e\0s\0]\0]"), "UTF-16 without a byte order mark"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(Hex(c.bytes));
    Project project;
    std::string error;
    EXPECT_FALSE(ParseProject(c.bytes, &project, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ProjectPaths, ConsecutiveDoubleStarsAreOne) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } kCases[] = {
      {"a/**/**/b", "a/b", true},
      {"a/**/**/b", "a/x/y/z/b", true},
      {"a/**/**/b", "a/x/y/z/c", false},
      {"**/**/**", "a", true},
      {"**/a/**/b/**/c", "a/b/c", true},
      {"**/a/**/b/**/c", "x/a/y/b/z/c", true},
      {"**/a/**/b/**/c", "x/a/y/c/z/b", false},
      {"**/*.tbl", "x.tbl", true},
      {"**/*.tbl/**", "a/x.tbl", true},
      {"a/**", "a/b/c", true},
      {"a/**", "b/c", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MatchPattern(c.pattern, c.path, false), c.matches) << c.pattern << " / " << c.path;
  }
}

TEST(ProjectPaths, ManyDoubleStarsMatchInLinearTime) {
  // Against paths they almost match, a backtracking matcher tries every split of the names among
  // the "**" parts: ten of them in a row, or fourteen with a name between each two (each over a
  // second that way).
  std::string inARow;
  for (int i = 0; i < 10; ++i) inARow += "**/";
  inARow += "*.tbl";
  std::string between;
  std::string path;
  for (int i = 0; i < 14; ++i) {
    between += "**/a/";
    path += "a/a/";
  }
  between += "*.tbl";
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& pattern : {inARow, between}) {
    EXPECT_FALSE(MatchPattern(pattern, path + "x.bin", false)) << pattern;
    EXPECT_TRUE(MatchPattern(pattern, path + "x.TBL", true)) << pattern;
  }
  // The same patterns over a small tree through the listing.
  Game game;
  std::string folder;
  for (int depth = 0; depth < 24; ++depth) {
    folder += "a/";
    game.Put(folder + "x.bin", B("x"));
  }
  EXPECT_TRUE(game.Load(Entry(inARow) + "\n" + Entry(between)));
  EXPECT_TRUE(game.files.empty());
  ASSERT_EQ(game.report.problems.size(), 2U);
  EXPECT_NE(game.report.problems[1].reason.find("matches no file"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(ProjectPaths, FoldersOfAnEarlierOutputAreLeftOut) {
  Game game;
  game.Put("data/a.tbl", B("a"));
  game.Put("data/sub/b.tbl", B("b"));
  // An inject-all output with its report; one whose run was killed with a member waiting; a
  // folder with another run's temporary file, which is no output folder.
  game.Put("patched/data/a.tbl", B("a"));
  game.Put("patched/hmrtext-fit.tsv", B("path\toffset\troom\tbytes\tsource\ttranslation\n"));
  game.Put("killed/data/a.tbl", B("a"));
  game.Put("killed/.hmrtext-member-77-0.tmp", B("m"));
  game.Put("locked/data/a.tbl", B("a"));
  game.Put("locked/.hmrtext-inject.lock", B(""));
  game.Put("running/data/a.tbl", B("a"));
  game.Put("running/.hmrtext-run-77/data/a.tbl", B("a"));
  game.Put("other/c.tbl", B("c"));
  game.Put("other/.hmrtext-77-1.tmp", B("t"));
  game.Put("patched/.hmrtext-run-78/data/b.tbl", B("b"));
  ASSERT_TRUE(game.Load(Entry("**/*.tbl") + "\n" + Entry("patched/**/*.tbl")));
  std::vector<std::string> shown;
  for (const GameFile& file : game.files) shown.push_back(file.Shown());
  // A pattern whose fixed names lead into an output folder means it, all but a killed run's
  // folder there.
  EXPECT_EQ(shown, (std::vector<std::string>{"data/a.tbl", "data/sub/b.tbl", "other/c.tbl",
                                             "patched/data/a.tbl"}));
  EXPECT_TRUE(game.report.problems.empty());
}

#ifndef _WIN32
// Runs body in a child process without the rights of root (which reads every folder), and
// returns its exit code.
constexpr int kCannotDropRoot = 90;
int RunWithoutRoot(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    int code = kCannotDropRoot;
    if (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0)) code = body();
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}
#endif

TEST(ProjectPaths, AFolderThatCannotBeReadIsNamedWithTheSystemsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "no folder here that its owner cannot list";
#else
  Game game;
  game.Put("data/a.tbl", B("a"));
  game.Put("data/locked/b.tbl", B("b"));
  game.Put("data/open/c.tbl", B("c"));
  namespace fs = std::filesystem;
  fs::permissions(game.dir.path(), fs::perms::all, fs::perm_options::add);
  const std::string locked = game.dir / "game/data/locked";
  fs::permissions(locked, fs::perms::none);
  const int code = RunWithoutRoot([&] {
    if (!game.Load(Entry("data/**/*.tbl"))) return 1;
    if (game.files.size() != 2 || game.files[1].path != "data/open/c.tbl") return 2;
    if (game.report.problems.size() != 1 || game.report.Failures() != 1) return 3;
    const Problem& problem = game.report.problems[0];
    if (problem.kind != Problem::Kind::kRead || problem.path != locked) return 4;
    if (problem.reason !=
        "Permission denied (a folder that the pattern 'data/**/*.tbl' of entry 1 (line 1) looks "
        "into)") {
      return 5;
    }
    // The listing itself: the files it could see, and the folder it could not.
    std::vector<FolderGap> gaps;
    const std::vector<FolderFile> files = ListFolderFiles((game.dir / "game").c_str(), {}, &gaps);
    if (files.size() != 2 || gaps.size() != 1 || gaps[0].path != locked) return 6;
    return 0;
  });
  fs::permissions(locked, fs::perms::owner_all);
  if (code == kCannotDropRoot) GTEST_SKIP() << "root here cannot become another user";
  EXPECT_EQ(code, 0);
#endif
}

TEST(ProjectPaths, AFileWhoseNameHoldsABackslashIsNamedNotOpenedAsAnotherPath) {
#ifdef _WIN32
  GTEST_SKIP() << "no Windows name holds a backslash";
#else
  Game game;
  game.Put("data/a.tbl", B("a"));
  // Written past the tools' own path layer, which would take the backslash for a separator.
  std::ofstream(PathOf(game.dir / "game/data") / "text\\b.tbl") << "b";
  ASSERT_TRUE(game.Load(Entry("data/*.tbl")));
  ASSERT_EQ(game.files.size(), 1U);
  EXPECT_EQ(game.files[0].path, "data/a.tbl");
  ASSERT_EQ(game.report.problems.size(), 1U);
  const Problem& problem = game.report.problems[0];
  EXPECT_EQ(problem.kind, Problem::Kind::kRead);
  EXPECT_EQ(problem.path, std::string(game.dir / "game/data/text\\b.tbl"));
  EXPECT_NE(problem.reason.find("holds a backslash"), std::string::npos) << problem.reason;
#endif
}

TEST(ProjectPaths, ANameThatIsNoTextDoesNotEndTheListing) {
#ifndef _WIN32
  GTEST_SKIP() << "only a Windows name can be no text (UTF-16 with a lone surrogate)";
#else
  TempDir dir;
  WriteFile(dir / "a.tbl", "a");
  const std::wstring lone = PathOf(dir.path()).wstring() + L"\\b\xD800.tbl";
  const HANDLE file =
      ::CreateFileW(lone.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this system keeps no such name";
  ::CloseHandle(file);
  WriteFile(dir / "c.tbl", "c");
  std::vector<FolderGap> gaps;
  std::vector<std::string> found;
  for (const FolderFile& f : ListFolderFiles(dir.path().c_str(), {}, &gaps)) {
    found.push_back(f.relative);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a.tbl", "c.tbl"}));
  ASSERT_EQ(gaps.size(), 1U);
  EXPECT_EQ(gaps[0].reason, "a name in it is not valid Unicode");
  ::DeleteFileW(lone.c_str());
#endif
}

TEST(ProjectPaths, PatternsThatReachAFolder) {
  const struct {
    const char* pattern;
    const char* folder;  // below the project's folder
    bool reaches;
  } kCases[] = {
      {"**/*.tbl", "patched", true},
      {"**/*.tbl", "a/b/patched", true},
      {"*/x.tbl", "patched", true},
      {"data/*.tbl", "data", true},  // a file put there would be listed
      {"data/*.tbl", "patched", false},
      {"data/*.tbl", "data/patched", false},
      {"data/**/*.tbl", "data/x/patched", true},
      {"data/a.tbl", "data", true},
      {"data/a.tbl", "data/a.tbl", false},  // the file itself is no folder it lists
      {"data.pak", "", true},               // the project's own folder
      {"data.pak", "out", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PatternReachesFolder(c.pattern, c.folder, false), c.reaches)
        << c.pattern << " / " << c.folder;
  }
  EXPECT_TRUE(PatternReachesFolder("DATA/*.tbl", "data", true));
  EXPECT_FALSE(PatternReachesFolder("DATA/*.tbl", "data", false));
}

TEST(ProjectPaths, EntryReachingAnOutputFolder) {
  Game game;
  game.Put("data/a.tbl", B("a"));
  game.Put("data.pak", B(""));
  ASSERT_TRUE(ParseProject(Entry("data/*.tbl") + "\n[[files]]\nkind = \"script\"\n"
                                                 "package = \"data.pak\"\npath = \"*\"\n",
                           &game.project, &game.refusal));
  const std::string folder = game.dir / "game";
  const struct {
    std::string outDir;
    size_t entry;
  } kCases[] = {
      {game.dir / "out", kNoEntry},
      {game.dir / "game/data", 0},
      {game.dir / "game/./data/../data/new/..", 0},
      {game.dir / "game", 0},
      {game.dir / "game/patched", kNoEntry},
      {game.dir / "game/data.pak/x", kNoEntry},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EntryReachingFolder(game.project, folder, c.outDir), c.entry) << c.outDir;
  }
#ifndef _WIN32
  // Through a link to it, the folder is still the game's.
  std::filesystem::create_directory_symlink(PathOf(game.dir / "game/data"),
                                            PathOf(game.dir / "link"));
  EXPECT_EQ(EntryReachingFolder(game.project, folder, game.dir / "link"), 0U);
#endif
}

}  // namespace
