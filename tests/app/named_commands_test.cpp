// The named commands' command lines: which are refused and how (exit code, the first stderr line
// and the usage line under it), which reach the command, and --help naming each with its options.
// Options and a form's word ("--dry-run") stand anywhere; "--" ends them; any other word that
// begins with '-' is an unknown option, never a file. The names of files here never exist, so a
// command line that is taken stops at its first input.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace testing_support;

// This text is compared in two ways: whole, without a line end, against the second line on
// standard error, and in the help test with its first 7 characters cut off. A usage constant
// therefore has to begin with exactly "usage: " and hold no line break.
constexpr char kInjectAll[] =
    "usage: hmrtext inject-all [--report FILE] [--list-untranslated] GAME.toml TXT OUTDIR";
// The dry run is a form with a usage line of its own: no OUTDIR, so two arguments in place of
// three. The rows expect this line once "--dry-run" has been taken as the form's word, even when
// the error lies elsewhere, as with "--bogus". Where "--dry-run" stands right after "--report" it
// does not count as that word, and kInjectAll is expected.
constexpr char kDryRun[] =
    "usage: hmrtext inject-all --dry-run [--report FILE] [--list-untranslated] GAME.toml TXT";
// The two literals join into one line, with the space before "[--with-tool]" coming from the
// first.
constexpr char kMakePatch[] =
    "usage: hmrtext make-patch ORIGDIR PATCHEDDIR PATCHDIR [--name NAME] [--note TEXT] "
    "[--with-tool]";
constexpr char kScan[] = "usage: hmrtext scan FILE...|FOLDER [--encoding CP]";
// Only the start of a message: it stops after the colon because the reason that follows is worded
// by the system. Rows that use it must leave usage null, which selects the comparison by prefix,
// and must have 'a' as the first input the command reads.
constexpr char kUnread[] = "hmrtext: cannot read 'a': ";

// Each row expects exit code 2, whether the command line is refused or the command runs and cannot
// read its first input, so the code alone does not tell the two apart. The expected text does: a
// complaint with a usage line under it, or "cannot read" with the file's name.
TEST(NamedCommands, CommandLinesGiveTheirExitCodeAndFirstLines) {
  // One empty folder serves all the rows, so a file left behind by one row could be found as an
  // input by a later one.
  TempDir dir;
  const struct {
    // The words after the program's name, beginning with the command itself.
    std::vector<std::string> args;
    int exitCode;
    const char* first;  // the first line on standard error; where the command ran, its start
    // Null also changes how the first line is checked: by its start instead of as a whole.
    const char* usage;  // the second: null when the command ran (the system's words follow)
  } kCases[] = {
      {{"extract-all"},
       2,
       "hmrtext: extract-all takes 2 arguments, 0 given",
       "usage: hmrtext extract-all [--replace] GAME.toml TXT"},
      {{"extract-all", "a", "b", "c"},
       2,
       "hmrtext: extract-all takes 2 arguments, 3 given",
       "usage: hmrtext extract-all [--replace] GAME.toml TXT"},
      {{"extract-all", "--replace", "a"},
       2,
       "hmrtext: extract-all takes 2 arguments, 1 given",
       "usage: hmrtext extract-all [--replace] GAME.toml TXT"},
      // A word that looks like an option and is none is refused; after "--" it is a file.
      {{"extract-all", "--x", "a"},
       2,
       "hmrtext: unknown option '--x' (for a file of that name, put -- before it)",
       "usage: hmrtext extract-all [--replace] GAME.toml TXT"},
      {{"extract-all", "a", "-x"},
       2,
       "hmrtext: unknown option '-x' (for a file of that name, put -- before it)",
       "usage: hmrtext extract-all [--replace] GAME.toml TXT"},
      {{"extract-all", "--", "--x", "a"}, 2, "hmrtext: cannot read '--x': ", nullptr},
      {{"extract-all", "-", "a"}, 2, "hmrtext: cannot read '-': ", nullptr},
      {{"inject-all", "a", "b"}, 2, "hmrtext: inject-all takes 3 arguments, 2 given", kInjectAll},
      {{"inject-all", "--list-untranslated", "a", "b"},
       2,
       "hmrtext: inject-all takes 3 arguments, 2 given",
       kInjectAll},
      {{"inject-all", "--report"}, 2, "hmrtext: inject-all: --report needs its FILE", kInjectAll},
      {{"inject-all", "a", "b", "c", "--report"},
       2,
       "hmrtext: inject-all: --report needs its FILE",
       kInjectAll},
      {{"inject-all", "--bogus", "a", "b", "c"},
       2,
       "hmrtext: unknown option '--bogus' (for a file of that name, put -- before it)",
       kInjectAll},
      {{"inject-all", "a", "b", "c", "--dryrun"},
       2,
       "hmrtext: unknown option '--dryrun'; did you mean --dry-run?",
       kInjectAll},
      {{"inject-all", "a", "b", "c", "--list-untranslate"},
       2,
       "hmrtext: unknown option '--list-untranslate'; did you mean --list-untranslated?",
       kInjectAll},
      // A form's word anywhere on the line names the form.
      {{"inject-all", "a", "--dry-run", "b", "c"},
       2,
       "hmrtext: inject-all --dry-run takes 2 arguments, 3 given",
       kDryRun},
      {{"inject-all", "a", "b", "--dry-run"}, 2, kUnread, nullptr},
      {{"inject-all", "--dry-run", "a", "--dry-run", "b"},
       2,
       "hmrtext: --dry-run is given twice",
       kDryRun},
      // Not as an option's value, nor after "--".
      {{"inject-all", "a", "b", "c", "--report", "--dry-run"},
       2,
       "hmrtext: inject-all: --report needs its FILE",
       kInjectAll},
      {{"inject-all", "a", "b", "--report", "--list-untranslated", "c"},
       2,
       "hmrtext: inject-all: --report needs its FILE",
       kInjectAll},
      {{"inject-all", "--", "a", "b", "--dry-run"}, 2, kUnread, nullptr},
      {{"inject-all", "--", "a", "b"},
       2,
       "hmrtext: inject-all takes 3 arguments, 2 given",
       kInjectAll},
      {{"inject-all", "--report", "r.txt", "--list-untranslated", "a", "b", "c"},
       2,
       kUnread,
       nullptr},
      {{"inject-all", "--dry-run"},
       2,
       "hmrtext: inject-all --dry-run takes 2 arguments, 0 given",
       kDryRun},
      {{"inject-all", "--dry-run", "--report"},
       2,
       "hmrtext: inject-all --dry-run: --report needs its FILE",
       kDryRun},
      {{"inject-all", "--dry-run", "--bogus", "a", "b"},
       2,
       "hmrtext: unknown option '--bogus' (for a file of that name, put -- before it)",
       kDryRun},
      {{"inject-all", "--dry-run", "--report", "r", "a", "b"}, 2, kUnread, nullptr},
      {{"verify", "a", "b"},
       2,
       "hmrtext: verify takes 3 arguments, 2 given",
       "usage: hmrtext verify GAME.toml TXT OUTDIR"},
      {{"verify", "a", "b", "c", "--list"}, 2, kUnread, nullptr},
      {{"verify", "a", "b", "c", "--lsit"},
       2,
       "hmrtext: unknown option '--lsit'; did you mean --list?",
       "usage: hmrtext verify GAME.toml TXT OUTDIR"},
      {{"verify", "--list", "a", "b"},
       2,
       "hmrtext: verify --list takes 3 arguments, 2 given",
       "usage: hmrtext verify --list GAME.toml TXT OUTDIR"},
      {{"verify", "--list", "a", "b", "c"}, 2, kUnread, nullptr},
      {{"make-patch"}, 2, "hmrtext: make-patch takes 3 folders, 0 given", kMakePatch},
      {{"make-patch", "--"}, 2, "hmrtext: make-patch takes 3 folders, 0 given", kMakePatch},
      {{"make-patch", "-", "a", "b", "c"},
       2,
       "hmrtext: make-patch takes 3 folders, 4 given",
       kMakePatch},
      {{"make-patch", "--with-tool", "a", "b"},
       2,
       "hmrtext: make-patch takes 3 folders, 2 given",
       kMakePatch},
      {{"make-patch", "a", "b", "c", "--note"},
       2,
       "hmrtext: --note needs a text after it",
       kMakePatch},
      {{"make-patch", "--name", "x", "--name", "y", "a", "b", "c"},
       2,
       "hmrtext: --name is given twice",
       kMakePatch},
      {{"make-patch", "--note", "x", "--note", "y", "a", "b", "c"},
       2,
       "hmrtext: --note is given twice",
       kMakePatch},
      {{"make-patch", "--name", "", "a", "b", "c"},
       2,
       "hmrtext: --name needs a text that is not empty",
       kMakePatch},
      {{"make-patch", "--bogus", "a", "b", "c"},
       2,
       "hmrtext: unknown option '--bogus' (for a file of that name, put -- before it)",
       kMakePatch},
      {{"make-patch", "a", "b", "c", "--with-tools"},
       2,
       "hmrtext: unknown option '--with-tools'; did you mean --with-tool?",
       kMakePatch},
      {{"apply-patch", "a"},
       2,
       "hmrtext: apply-patch takes 2 arguments, 1 given",
       "usage: hmrtext apply-patch PATCHDIR GAMEDIR"},
      {{"apply-patch", "--bogus", "a", "b"},
       2,
       "hmrtext: unknown option '--bogus' (for a file of that name, put -- before it)",
       "usage: hmrtext apply-patch PATCHDIR GAMEDIR"},
      {{"apply-patch", "a", "b", "--undo", "c"},
       2,
       "hmrtext: apply-patch --undo takes 2 arguments, 3 given",
       "usage: hmrtext apply-patch --undo PATCHDIR GAMEDIR"},
      {{"apply-patch", "--undo", "a", "b", "c"},
       2,
       "hmrtext: apply-patch --undo takes 2 arguments, 3 given",
       "usage: hmrtext apply-patch --undo PATCHDIR GAMEDIR"},
      {{"scan"}, 2, "hmrtext: scan takes at least 1 argument", kScan},
      {{"scan", "--encoding"}, 2, "hmrtext: --encoding needs a code page (such as 936)", kScan},
      {{"scan", "--encoding", "936"}, 2, "hmrtext: scan takes at least one file or folder", kScan},
      {{"scan", "--"}, 2, "hmrtext: scan takes at least one file or folder", kScan},
      {{"scan", "--x", "a"},
       2,
       "hmrtext: unknown option '--x' (for a file of that name, put -- before it)",
       kScan},
      {{"scan", "--encodng=936", "a"},
       2,
       "hmrtext: unknown option '--encodng=936'; did you mean --encoding?",
       kScan},
      // The last of an option given twice counts.
      {{"scan", "--encoding=936", "--encoding", "none", "a"},
       2,
       "hmrtext: the encoding 'none' is not one this system can convert",
       kScan},
      {{"scan", "--encoding=none", "a"},
       2,
       "hmrtext: the encoding 'none' is not one this system can convert",
       kScan},
      {{"frobnicate"},
       2,
       "hmrtext: unknown command 'frobnicate'",
       "usage: hmrtext COMMAND ARGUMENTS..."},
  };
  for (const auto& c : kCases) {
    // Brackets keep the words apart and make an empty one visible: the row with an empty --name is
    // shown as " [make-patch] [--name] [] [a] [b] [c]".
    std::string shown;
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    SCOPED_TRACE(shown);
    const RunResult run = RunHmrtextInProcess(c.args, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Holds for the dry runs that are taken as well: they stop at the unreadable 'a' before any
    // fit report is printed.
    EXPECT_EQ(run.out, "");
    const size_t firstEnd = run.err.find(kEol);
    if (c.usage == nullptr) {
      // Searching backwards from position 0 can match only at the very start, so the result is 0
      // exactly when the text begins with c.first; anything else gives npos.
      EXPECT_EQ(run.err.rfind(c.first, 0), 0u) << run.err;
    } else {
      // The whole line has to agree, so a wrong count at its end, such as "3 given" for "2 given",
      // fails too. With no line end in the text, firstEnd is npos and all of it is compared.
      EXPECT_EQ(run.err.substr(0, firstEnd), c.first);
    }
    // Without the npos test the addition below would wrap round to a small offset, and a piece of
    // the first line would be compared with the usage.
    if (c.usage != nullptr && firstEnd != Bytes::npos) {
      // The line end's length is measured, since it need not be one character. For "frobnicate"
      // the first line has 37 characters, so with a one-character end the usage starts at 38.
      const size_t second = firstEnd + std::string(kEol).size();
      // The second argument of substr is a length, hence the subtraction: in the same example the
      // next line end is at 73, and 73 - 38 gives the 35 characters of the usage line.
      EXPECT_EQ(run.err.substr(second, run.err.find(kEol, second) - second), c.usage);
    }
  }
  // Checked once after all the rows: neither a refused line nor a command that stopped at its
  // input has left a report or an output folder, not even where "--report r.txt" was accepted. A
  // failure here lists the files but does not say which row wrote them.
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{});
}

TEST(NamedCommands, HelpNamesEachWithItsOptions) {
  const RunResult help = RunHmrtextInProcess({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // The list is kept by hand: a new command or form is checked against the help only once its
  // usage line is added here.
  for (const char* usage : {kInjectAll, kDryRun, kMakePatch, kScan,
                            "usage: hmrtext extract-all [--replace] GAME.toml TXT",
                            "usage: hmrtext verify GAME.toml TXT OUTDIR",
                            "usage: hmrtext verify --list GAME.toml TXT OUTDIR",
                            "usage: hmrtext apply-patch PATCHDIR GAMEDIR",
                            "usage: hmrtext apply-patch --undo PATCHDIR GAMEDIR"}) {
    // Adding 7 to the pointer skips "usage: ", so kScan becomes "  hmrtext scan FILE...|FOLDER
    // [--encoding CP]". The line end makes the match run to the end of the help's line: an option
    // added there but not in the constant fails the test.
    const std::string line = std::string("  ") + (usage + 7) + kEol;  // "  hmrtext ..."
    EXPECT_NE(help.out.find(line), Bytes::npos) << usage;
  }
}

}  // namespace
