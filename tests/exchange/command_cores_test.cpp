// hmrdict's command cores in process: each problem is one report, with the path it concerns and
// the system's words where a file could not be read or written, and nothing is written after a
// failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dict/dict_commands.h"
#include "dict/txt_file.h"
#include "exchange/exchange_commands.h"
#include "exchange/text_codec.h"
#include "fileio/file_lock.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// A command run on an input and an output path; true when it says it wrote its output.
using Command = std::function<bool(const std::string& in, const std::string& out, Reporter&)>;

// Sets up a new temporary folder holding one small dictionary as text, binary and PO, so a test
// can compare folder listings and file bytes without traces of another test. It also owns the
// encoding that the options and the command list refer to, so it has to outlive both.
struct Fixture {
  TempDir dir;
  std::unique_ptr<GameEncoding> encoding = GameEncoding::Open("936");
  exchange::CommandOptions options;

  Fixture() {
    // The options hold only a raw pointer; the unique_ptr above keeps the ownership.
    options.encoding = encoding.get();
    // One translated and one untranslated entry, so counts of carried or left out texts differ
    // from the count of entries. B9 E2 is the code page 936 form of the character that d.po below
    // spells in UTF-8 as E5 85 89.
    WriteFile(dir / "d.txt",
              TxtFile({{"Light", "\xB9\xE2", ""}, {"Dark", "", ""}}, kFixedHeaderTime));
    WriteFile(dir / "d.po", "msgid \"Light\"\nmsgstr \"\xE5\x85\x89\"\n");
    CollectingReporter quiet;
    // The binary is made from d.txt by the command under test, so from-bin has an input with the
    // same entries. An EXPECT is used because a constructor cannot hold a fatal ASSERT, which
    // returns a value-less return from a void function.
    EXPECT_TRUE(dict_commands::ToBin((dir / "d.txt").c_str(), (dir / "d.bin").c_str(), quiet));
  }

  // Every command, by name, on the input of its kind.
  struct Named {
    const char* name;
    const char* input;  // in dir
    // The output names start with "o" while the inputs start with "d", so an output that was
    // written shows up as an additional file in a listing.
    const char* output;
    Command run;
  };
  // Wraps commands of differing signatures in one shape, so that a test can loop over them. Some
  // lambdas capture the encoding and the options by reference: the list must not be used after its
  // Fixture is gone.
  std::vector<Named> Commands() {
    const GameEncoding& game = *encoding;
    const exchange::CommandOptions& o = options;
    // A local string, so the merge lambda below captures it by value; a reference would dangle
    // once this method returns.
    const std::string fresh = dir / "d.txt";
    return {
        {"sort", "d.txt", "o.txt",
         [](auto& in, auto& out, Reporter& r) {
           return dict_commands::Sort(in.c_str(), out.c_str(), r);
         }},
        {"to-bin", "d.txt", "o.bin",
         [](auto& in, auto& out, Reporter& r) {
           return dict_commands::ToBin(in.c_str(), out.c_str(), r);
         }},
        {"from-bin", "d.bin", "o.txt",
         [](auto& in, auto& out, Reporter& r) {
           return dict_commands::FromBin(in.c_str(), out.c_str(), r);
         }},
        {"export", "d.txt", "o.po",
         [&game](auto& in, auto& out, Reporter& r) {
           return exchange::Export(in.c_str(), out.c_str(), game, nullptr, r);
         }},
        {"import", "d.po", "o.txt",
         [&o](auto& in, auto& out, Reporter& r) {
           // Import, merge and ready return a result struct; its written flag stands for the plain
           // bool that the other commands return.
           return exchange::Import(in.c_str(), out.c_str(), o, r).written;
         }},
        {"merge", "d.po", "o.txt",
         [&o, fresh](auto& in, auto& out, Reporter& r) {
           // The input under test is merge's first file; the second is the fixture's intact d.txt,
           // so a problem with the input cannot come from the other side.
           return exchange::MergeFiles(in.c_str(), fresh.c_str(), out.c_str(), o, r).written;
         }},
        {"ready", "d.txt", "o.txt",
         [](auto& in, auto& out, Reporter& r) {
           return exchange::ReadyDictionary(in.c_str(), out.c_str(), r).written;
         }},
    };
  }
};

// Checks that the report holds exactly one problem, a failure of this kind on exactly this path,
// with some reason given. The ASSERT leaves only this helper, not the calling test, so callers
// that index problems afterwards check first that it is not empty.
void ExpectOneFailure(const CollectingReporter& report, Problem::Kind kind,
                      const std::string& path) {
  ASSERT_EQ(report.problems.size(), 1u);
  const Problem& p = report.problems[0];
  EXPECT_EQ(p.kind, kind);
  EXPECT_EQ(p.severity, Problem::Severity::kFailure);
  EXPECT_EQ(p.path, path);
  EXPECT_FALSE(p.reason.empty());
  EXPECT_EQ(report.Failures(), 1u);
}

TEST(CommandCores, AMissingInputIsOneReadProblemWithTheSystemsWords) {
  Fixture f;
  // Taken after the fixture wrote its three files, so any difference later comes from a command.
  const std::vector<std::string> before = ListFilesRecursive(f.dir.path());
  for (const auto& c : f.Commands()) {
    SCOPED_TRACE(c.name);
    CollectingReporter report;
    // Skipping the two characters "d." keeps the input's extension: "d.po" gives "missing.po", so
    // each command still sees a name of its own kind.
    const std::string missing = f.dir / (std::string("missing.") + (c.input + 2));
    EXPECT_FALSE(c.run(missing, f.dir / c.output, report));
    ExpectOneFailure(report, Problem::Kind::kRead, missing);
    if (!report.problems.empty()) {
      EXPECT_EQ(report.problems[0].reason, SystemText(SystemError::kNoSuchFile));
    }
    EXPECT_EQ(ListFilesRecursive(f.dir.path()), before) << "nothing written";
  }
  // The two that write no new file.
  const std::string missing = f.dir / "missing.txt";
  CollectingReporter check;
  HMRStringDict dict;
  EXPECT_FALSE(exchange::CheckDictionary(missing.c_str(), *f.encoding, &dict, check).read);
  ExpectOneFailure(check, Problem::Kind::kRead, missing);
  CollectingReporter repair;
  EXPECT_EQ(RepairTxtFile(missing.c_str(), repair).status, TxtRepair::Status::kCannotOpen);
  ExpectOneFailure(repair, Problem::Kind::kRead, missing);
  // A missing element makes at() throw, which fails the test, where operator[] would be undefined.
  EXPECT_EQ(repair.problems.at(0).reason, SystemText(SystemError::kNoSuchFile));
}

TEST(CommandCores, AnOutputInAMissingFolderIsOneWriteProblem) {
  Fixture f;
  for (const auto& c : f.Commands()) {
    SCOPED_TRACE(c.name);
    CollectingReporter report;
    // The input exists here, so the one thing that can fail is the output, for example
    // "no/such/o.txt"; the report must name that path and not the input.
    const std::string out = f.dir / (std::string("no/such/") + c.output);
    EXPECT_FALSE(c.run(f.dir / c.input, out, report));
    ExpectOneFailure(report, Problem::Kind::kWrite, out);
  }
  // One listing after all the runs is enough: a leftover from any of them, a temporary file
  // included, would still be in it.
  EXPECT_EQ(ListFilesRecursive(f.dir.path()), (std::vector<std::string>{"d.bin", "d.po", "d.txt"}));
}

// Inputs that are read but refused: a kInvalid failure naming the input (and the unit's line or
// row where one is to blame); nothing written.
TEST(CommandCores, RefusedInputsAreInvalidAndWriteNothing) {
  Fixture f;
  WriteFile(f.dir / "tag2.bin", Le32(2) + Le32(0));
  WriteFile(f.dir / "short.bin", Le32(1) + Le32(1) + Bytes(23, '\0'));
  WriteFile(f.dir / "plain.txt", "just some text\r\n");
  // One finished record, then a second that stops after the first line of its English text.
  WriteFile(f.dir / "cut.txt",
            TxtBody({{"b", "", ""}}) + B("\r\ntarnu_res_No.1\r\ntarnu_res_ENG_Start\r\na\r\n"));
  // The only entry has no translation, which leaves ready nothing to put into its output.
  WriteFile(f.dir / "none.txt", TxtFile({{"Light", "", ""}}, kFixedHeaderTime));
  WriteFile(f.dir / "plural.po", "\n\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"\"\n");
  // The header is row 1, Open is row 2 and Gate is row 3. Gate's translation is an emoji, which
  // code page 936 cannot express, so row 3 is the one to blame.
  WriteFile(f.dir / "emoji.csv", "source,translation\nOpen,\xE5\xBC\x80\nGate,\xF0\x9F\x99\x82\n");
  const std::vector<std::string> before = ListFilesRecursive(f.dir.path());
  // Finds a command by name and returns a copy, which stays valid after the list built for the
  // search is destroyed. A name that is not in the list gives an empty function, and calling that
  // throws.
  const auto command = [&](const char* name) {
    for (const auto& c : f.Commands()) {
      if (std::string(c.name) == name) return c.run;
    }
    return Command();
  };
  const struct {
    const char* command;
    const char* input;
    uint32_t line;
    bool row;
  } cases[] = {
      {"from-bin", "tag2.bin", 0, false}, {"from-bin", "short.bin", 0, false},
      {"sort", "plain.txt", 0, false},    {"to-bin", "cut.txt", 0, false},
      {"ready", "none.txt", 0, false},    {"import", "plural.po", 3, false},
      {"import", "emoji.csv", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.input);
    CollectingReporter report;
    const std::string in = f.dir / c.input;
    EXPECT_FALSE(command(c.command)(in, f.dir / "out.txt", report));
    // The CSV without a check column is also worth a warning, which does not fail the run.
    ASSERT_FALSE(report.problems.empty());
    // The refusal is the last problem reported; a warning may stand before it, so the number of
    // failures is checked instead of the number of problems.
    const Problem& p = report.problems.back();
    EXPECT_EQ(report.Failures(), 1u);
    EXPECT_EQ(p.kind, Problem::Kind::kInvalid);
    EXPECT_EQ(p.path, in);
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.row, c.row);
    EXPECT_EQ(ListFilesRecursive(f.dir.path()), before);
  }
}

// A dictionary whose last append was cut off is refused by every command that reads one, as the
// injections refuse it: its last records may be half an extraction. Nothing is written, and a
// sort in place keeps the bytes repair would keep.
TEST(CommandCores, ACutOffDictionaryIsRefusedByEveryReader) {
  Fixture f;
  const Bytes whole = ReadFile(f.dir / "d.txt");
  const std::string cut = f.dir / "cut.txt";
  // A complete dictionary followed by the first 150 bytes of another, as an append that stopped
  // early would leave it.
  WriteFile(cut, whole + whole.substr(0, 150));
  const GameEncoding& game = *f.encoding;
  const exchange::CommandOptions& o = f.options;
  const std::string d = f.dir / "d.txt";
  const std::string po = f.dir / "d.po";
  const std::string txt = f.dir / "o.txt";
  const std::string bin = f.dir / "o.bin";
  const std::string out = f.dir / "o.po";
  const struct {
    const char* name;
    std::function<bool(Reporter&)> run;
  } cases[] = {
      {"sort", [&](Reporter& r) { return dict_commands::Sort(cut.c_str(), txt.c_str(), r); }},
      {"sort in place",
       [&](Reporter& r) { return dict_commands::Sort(cut.c_str(), cut.c_str(), r); }},
      {"to-bin", [&](Reporter& r) { return dict_commands::ToBin(cut.c_str(), bin.c_str(), r); }},
      {"export",
       [&](Reporter& r) { return exchange::Export(cut.c_str(), out.c_str(), game, nullptr, r); }},
      {"ready",
       [&](Reporter& r) { return exchange::ReadyDictionary(cut.c_str(), txt.c_str(), r).written; }},
      {"merge, NEW",
       [&](Reporter& r) {
         return exchange::MergeFiles(po.c_str(), cut.c_str(), "o.txt", o, r).written;
       }},
      {"merge, OLD",
       [&](Reporter& r) {
         // The cut-off file is now the first argument and the second is intact; the report must
         // still name the cut-off one.
         return exchange::MergeFiles(cut.c_str(), d.c_str(), out.c_str(), o, r).written;
       }},
  };
  const Bytes before = ReadFile(cut);
  const std::vector<std::string> files = ListFilesRecursive(f.dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CollectingReporter report;
    EXPECT_FALSE(c.run(report));
    ExpectOneFailure(report, Problem::Kind::kInvalid, cut);
    if (!report.problems.empty()) {
      EXPECT_NE(report.problems[0].reason.find("its last dictionary is cut off"),
                std::string::npos);
      EXPECT_NE(report.problems[0].reason.find("run \"hmrdict repair\" on it"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(cut), before);
    EXPECT_EQ(ListFilesRecursive(f.dir.path()), files);
  }
}

// Every command that reads a dictionary waits for an append in progress, as the injections do,
// and reads the file as the append left it: never half an extraction.
TEST(CommandCores, ReadersWaitForAnAppendInProgress) {
  // A whole dictionary with one entry, whose text "Added" later shows in an output whether the
  // append was read.
  const Bytes added = TxtFile({{"Added", "\xC1\xC1", ""}}, kFixedHeaderTime);
  const struct {
    const char* name;
    const char* output;
    // Takes the Fixture as an argument because each case builds its own, after this table.
    std::function<bool(Fixture&, const std::string& in, const std::string& out, Reporter&)> run;
  } cases[] = {
      {"sort", "o.txt",
       [](Fixture&, auto& in, auto& out, Reporter& r) {
         return dict_commands::Sort(in.c_str(), out.c_str(), r);
       }},
      {"to-bin", "o.bin",
       [](Fixture&, auto& in, auto& out, Reporter& r) {
         return dict_commands::ToBin(in.c_str(), out.c_str(), r);
       }},
      {"export", "o.po",
       [](Fixture& f, auto& in, auto& out, Reporter& r) {
         return exchange::Export(in.c_str(), out.c_str(), *f.encoding, nullptr, r);
       }},
      {"ready", "o.txt",
       [](Fixture&, auto& in, auto& out, Reporter& r) {
         return exchange::ReadyDictionary(in.c_str(), out.c_str(), r).written;
       }},
      {"merge", "o.txt",
       [](Fixture& f, auto& in, auto& out, Reporter& r) {
         const std::string old = f.dir / "d.po";
         return exchange::MergeFiles(old.c_str(), in.c_str(), out.c_str(), f.options, r).written;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string in = f.dir / "d.txt";
    const Bytes whole = ReadFile(in);
    FileLock appending;
    // The test plays the appending side: it holds the file's lock while the half-written content
    // is in place, and the command in the other thread has to wait for it.
    ASSERT_TRUE(appending.Acquire(in.c_str(), true, FileLock::Open::kExisting));
    WriteFile(in, whole + added.substr(0, 100));  // the append, half done
    // Atomic because this thread reads it while the reader may be setting it. The plain written
    // and report are read only after join, which orders the accesses.
    std::atomic<bool> done{false};
    bool written = false;
    CollectingReporter report;
    std::thread reader([&] {
      written = c.run(f, in, f.dir / c.output, report);
      done = true;
    });
    // Gives a reader that ignores the lock time to finish and set done. One that waits cannot
    // finish however long this lasts, so a slow machine does not fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
    // whole process.
    EXPECT_FALSE(done) << "it read the file while an append was in progress";
    // The rest must be in place before the lock is released, or the waiting reader could wake to
    // the half-written file.
    WriteFile(in, whole + added);
    appending.Release();
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(report.problems.size(), 0u);
    EXPECT_NE(ReadFile(f.dir / c.output).find("Added"), Bytes::npos);
  }
}

// An export never replaces a translator's filled file unasked with units that lack its
// translations (a fresh extraction's); one that carries them all, an export of the same
// dictionary again, may.
TEST(CommandCores, ExportLeavesAFilledFileUnlessToldToReplaceIt) {
  for (const char* kind : {"po", "csv", "xlf"}) {
    SCOPED_TRACE(kind);
    Fixture f;
    const std::string d = f.dir / "d.txt";
    const std::string fresh = f.dir / "fresh.txt";
    // The same two texts with no translation, plus a new one: exporting this over the filled file
    // would lose the translation of Light.
    WriteFile(fresh,
              TxtFile({{"Light", "", ""}, {"Dark", "", ""}, {"New", "", ""}}, kFixedHeaderTime));
    const std::string out = f.dir / (std::string("filled.") + kind);
    CollectingReporter quiet;
    ASSERT_TRUE(exchange::Export(d.c_str(), out.c_str(), *f.encoding, nullptr, quiet));
    // The second run meets the file the first one wrote and loses nothing by replacing it, so it
    // passes without a problem.
    ASSERT_TRUE(exchange::Export(d.c_str(), out.c_str(), *f.encoding, nullptr, quiet));
    EXPECT_EQ(quiet.problems.size(), 0u);
    const Bytes filled = ReadFile(out);
    const std::vector<std::string> files = ListFilesRecursive(f.dir.path());
    CollectingReporter report;
    EXPECT_FALSE(exchange::Export(fresh.c_str(), out.c_str(), *f.encoding, nullptr, report));
    ExpectOneFailure(report, Problem::Kind::kInvalid, out);
    if (!report.problems.empty()) {
      const std::string& reason = report.problems[0].reason;
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix. The count is 1 because Light is translated and Dark is not.
      EXPECT_EQ(reason.rfind("it holds 1 translation, which the export would replace: carry "
                             "it into the new texts with \"hmrdict merge ",
                             0),
                0u)
          << reason;
      EXPECT_NE(reason.find("or give --replace to replace it, keeping it as "), std::string::npos)
          << reason;
    }
    EXPECT_EQ(ReadFile(out), filled);
    EXPECT_EQ(ListFilesRecursive(f.dir.path()), files);

    // Told to replace it, the export keeps it first.
    exchange::ExportReplace replace;
    // The struct carries the request in and the outcome back: the export fills in how many
    // translations it kept and the path of the copy.
    replace.replace = true;
    CollectingReporter told;
    EXPECT_TRUE(
        exchange::Export(fresh.c_str(), out.c_str(), *f.encoding, nullptr, told, false, &replace));
    EXPECT_EQ(told.problems.size(), 0u);
    EXPECT_EQ(replace.keptTranslations, 1u);
    EXPECT_EQ(replace.kept.rfind(f.dir / "filled.before-", 0), 0u) << replace.kept;
    EXPECT_EQ(ReadFile(replace.kept), filled);
    // The new export comes from untranslated texts, so the file now counts none, while the copy
    // still has the old bytes.
    EXPECT_EQ(exchange::LookAtFilled(out.c_str(), *f.encoding, {}).translated, 0u);
  }
}

// What a command leaves out is a warning each: the run is done and its output written.
TEST(CommandCores, UnitsLeftOutAreWarnings) {
  // Fixes the time written into the header, so that the output can be compared whole with an
  // expected file at the end.
  const ScopedEnv clock("SOURCE_DATE_EPOCH", kFixedEpoch);
  Fixture f;
  WriteFile(f.dir / "some.po",
            "msgid \"Light\"\nmsgstr \"\xE5\x85\x89\"\n\nmsgid \"Dark\"\n"
            "msgstr \"\"\n");
  CollectingReporter report;
  const exchange::ImportResult result =
      exchange::Import((f.dir / "some.po").c_str(), (f.dir / "o.txt").c_str(), f.options, report);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.entries, 1u);
  // Of the two units one becomes an entry; the other, Dark, is counted both as left out and as
  // untranslated, so these counts overlap and do not add up to the units.
  EXPECT_EQ(result.leftOut, 1u);
  EXPECT_EQ(result.untranslated, 1u);
  EXPECT_EQ(report.Failures(), 0u);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].severity, Problem::Severity::kWarning);
  EXPECT_EQ(report.problems[0].line, 4u);
  EXPECT_EQ(report.problems[0].reason, "\"Dark\": left out: untranslated");
  // The translation came in as UTF-8 and is written in code page 936; Dark does not appear at all,
  // not even with an empty translation.
  EXPECT_EQ(ReadFile(f.dir / "o.txt"), TxtFile({{"Light", "\xB9\xE2", ""}}, kFixedHeaderTime));
}

}  // namespace
