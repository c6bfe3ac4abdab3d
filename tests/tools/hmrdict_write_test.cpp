// What hmrdict says when a dictionary it writes cannot be written, or is written past the size
// the tools load: the reason, in process, through its command line core.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dict/dict_tools.h"
#include "dict/string_dict.h"
#include "fileio/write_fault.h"
#include "support/test_support.h"
#include "tools/hmrdict_bridge.h"
#include "tools/hmrdict_cli.h"

namespace {

using namespace testing_support;

// What a stream written by the core holds, its line breaks as written (no console's text mode
// turns them into CR LF here) and compared with Printed's without the CR.
std::string Text(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) != 0;) {
    text.append(buffer, got);
  }
  return text;
}

std::string NoCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(HmrdictWrite, AFullDiskIsGivenAsTheReasonAndTheOldFileStays) {
  TempDir dir;
  const Bytes old = TxtFile({{"b", "B", ""}, {"a", "A", ""}}, kFixedHeaderTime);
  WriteFile(dir / "d.txt", old);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out != nullptr && err != nullptr);
  const std::string path = dir / "d.txt";
  const char* argv[] = {"hmrdict", "sort", path.c_str(), path.c_str()};
  int code = 0;
  {
    WriteFault full(10);
    code = hmrdict_cli::RunDictTool(4, argv, out, err);
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Text(err),
            NoCr(Printed("hmrdict: cannot write " + path + ": No space left on device\n")));
  EXPECT_EQ(ReadFile(path), old);
  std::fclose(out);
  std::fclose(err);
}

TEST(HmrdictWrite, ADictionaryPastTheLoadLimitIsWrittenWithAWarning) {
  TempDir dir;
  HMRStringDict dict;
  const std::string text(kDictFileLimit / 2, 'x');
  for (const char first : {'a', 'b'}) {
    dict.AppendItem(HMRStringDict::kAtEnd);
    dict.SetENG(HMRStringDict::kAtEnd, (first + text).c_str());
  }
  CollectingReporter report;
  const std::string path = dir / "d.txt";
  ASSERT_TRUE(dict_tools::SaveDictionary(dict, path.c_str(), nullptr, report));
  EXPECT_EQ(std::filesystem::file_size(path), dict.TXTFileSize());
  EXPECT_EQ(report.Failures(), 0u);
  ASSERT_EQ(report.problems.size(), 1u);
  const Problem& warning = report.problems[0];
  EXPECT_EQ(warning.severity, Problem::Severity::kWarning);
  EXPECT_EQ(hmrdict_cli::DescribeProblem(warning),
            path + ": now " + std::to_string(dict.TXTFileSize()) +
                " bytes, more than the 200000000 that hmrtext and hmrdict load, so neither will "
                "load it; split the translations into several files and make a dictionary of "
                "each");
}

}  // namespace
