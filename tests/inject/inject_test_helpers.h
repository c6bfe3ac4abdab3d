// Helpers shared by the injection tests: a working folder holding the game file, a sorted TXT
// dictionary and, when asked, an old "log.log", and what a run of hmrtext left in it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace inject_test {

using testing_support::Bytes;
using testing_support::TxtEntry;

// A text entry of a script: marker 00 00 00 01, big-endian area size 8, the text, zeros.
inline Bytes ScriptEntry(const Bytes& text) {
  Bytes entry = testing_support::Be32(1) + testing_support::Be32(8) + text;
  entry.resize(16, '\0');
  return entry;
}

struct Translation {
  Bytes eng, chi;
};

// A TXT dictionary of these translations in ascending byte order of ENG, as the lookups need.
inline Bytes SortedTxt(std::vector<Translation> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Translation& a, const Translation& b) { return a.eng < b.eng; });
  std::vector<TxtEntry> entries;
  for (const Translation& p : pairs) entries.push_back({p.eng, p.chi, "test"});
  return testing_support::TxtFile(entries, testing_support::kFixedHeaderTime);
}

struct Outcome {
  int exitCode = -1;
  Bytes err;  // standard error
  bool outputWritten = false;
  Bytes output;
  bool logWritten = false;
  Bytes log;
};

// Runs hmrtext with these arguments in a fresh folder that holds game.bin and dict.txt (paths
// in the arguments are relative to it); outputs are read from out.bin and log.log.
inline Outcome RunInject(const std::vector<std::string>& args, const Bytes& game,
                         const std::vector<Translation>& dict, const Bytes* oldLog = nullptr) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "game.bin", game);
  testing_support::WriteFile(dir / "dict.txt", SortedTxt(dict));
  if (oldLog != nullptr) testing_support::WriteFile(dir / "log.log", *oldLog);
  const testing_support::RunResult run = testing_support::RunHmrtextInProcess(args, dir.path());
  EXPECT_EQ(run.out, "");
  Outcome outcome;
  outcome.exitCode = run.exitCode;
  outcome.err = run.err;
  outcome.outputWritten = testing_support::FileExists(dir / "out.bin");
  outcome.output = testing_support::ReadFile(dir / "out.bin");
  outcome.logWritten = testing_support::FileExists(dir / "log.log");
  outcome.log = testing_support::ReadFile(dir / "log.log");
  return outcome;
}

// The run succeeded, the output must be these bytes and log.log must hold exactly these lines (no
// file at all when none are expected).
inline void ExpectOutcome(const Outcome& got, const Bytes& output, const Bytes& log) {
  EXPECT_EQ(got.exitCode, 0) << got.err;
  ASSERT_TRUE(got.outputWritten);
  EXPECT_EQ(testing_support::Hex(got.output), testing_support::Hex(output));
  EXPECT_EQ(got.logWritten, !log.empty());
  EXPECT_EQ(got.log, log);
}

}  // namespace inject_test
