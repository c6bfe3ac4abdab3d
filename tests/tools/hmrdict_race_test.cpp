// Extractions appending to a dictionary while hmrdict replaces it, with real processes: an append
// goes wholly into the file before the rewrite (which then holds it, where the dictionary is an
// input of the rewrite) or wholly after it, into the new file. Never at the old file's size into
// the new one (zero bytes, a second dictionary hidden), never lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dict/dict_tools.h"
#include "dict/string_dict.h"
#include "extract/extract_test_helpers.h"
#include "fileio/hold_between_moves.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

using extract_test::Script;

std::vector<Bytes> Numbered(const std::string& prefix, int count) {
  std::vector<Bytes> texts;
  for (int i = 0; i < count; ++i) texts.push_back(prefix + " " + std::to_string(i));
  return texts;
}

// How many of the texts the dictionary holds as ENG texts.
int Held(const HMRStringDict& dict, const std::vector<Bytes>& texts) {
  std::vector<std::string> engs;
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) engs.emplace_back(dict.ItemTable()[i].eng);
  std::sort(engs.begin(), engs.end());
  int held = 0;
  for (const Bytes& text : texts) held += std::binary_search(engs.begin(), engs.end(), text);
  return held;
}

TEST(HmrdictRewriteRace, AppendsGoWhollyBeforeOrAfterEachRewrite) {
  TempDir dir;
  const std::vector<Bytes> base = Numbered("base", 20000);
  std::vector<TxtEntry> baseEntries;
  for (const Bytes& text : base) baseEntries.push_back({text, "T " + text, ""});
  const Bytes baseFile = TxtFile(baseEntries, kFixedHeaderTime);
  const std::vector<Bytes> b = Numbered("b", 4000);
  const std::vector<Bytes> c = Numbered("c", 4000);
  WriteFile(dir / "b.stcm", Script(b));
  WriteFile(dir / "c.stcm", Script(c));
  WriteFile(dir / "old.txt", TxtFile({{"base 1", "old", ""}}, kFixedHeaderTime));
  WriteFile(dir / "in.po", "msgid \"po 1\"\nmsgstr \"PO 1\"\n");
  const std::string d = dir / "d.txt";
  struct Rewrite {
    std::vector<std::string> args;
    bool keepsEverything;  // the dictionary is the rewrite's input and every entry stays
  };
  const Rewrite rewrites[] = {
      {{"sort", d, d}, true},
      {{"merge", dir / "old.txt", d, d}, true},
      {{"ready", d, d}, false},  // keeps translated entries only
      {{"import", dir / "in.po", d}, false},
  };
  for (const Rewrite& rewrite : rewrites) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(rewrite.args[0] + " round " + std::to_string(round));
      WriteFile(d, baseFile);
      RunResult rb, rc, rr;
      std::thread first([&] { rb = RunHmrtext({"1", dir / "b.stcm", d}); });
      std::thread second([&] { rc = RunHmrtext({"1", dir / "c.stcm", d}); });
      std::thread rewriter([&] { rr = RunHmrdictProcess(rewrite.args); });
      first.join();
      second.join();
      rewriter.join();
      EXPECT_EQ(rb.exitCode, 0) << rb.err;
      EXPECT_EQ(rc.exitCode, 0) << rc.err;
      // A system that cannot replace a file another run holds open fails the rewrite instead;
      // the file then still holds everything.
      const bool rewritten = rr.exitCode == 0;
#ifndef _WIN32
      EXPECT_TRUE(rewritten) << rr.err;
#endif
      const Bytes result = ReadFile(d);
      ASSERT_EQ(result.find('\0'), Bytes::npos) << "a zero byte in the dictionary";
      HMRStringDict dict;
      CollectingReporter report;
      ASSERT_TRUE(dict_tools::LoadTxt(d.c_str(), &dict, report));
      const bool all = rewrite.keepsEverything || !rewritten;
      for (const std::vector<Bytes>* texts : {&b, &c}) {
        const int held = Held(dict, *texts);
        if (all) {
          EXPECT_EQ(held, static_cast<int>(texts->size()));
        } else {
          EXPECT_TRUE(held == 0 || held == static_cast<int>(texts->size())) << held;
        }
      }
      if (all) {
        EXPECT_EQ(Held(dict, base), static_cast<int>(base.size()));
      }
    }
  }
}

// The same, made certain: the rewrite is held between its two moves (where the system has no
// POSIX rename, the path names nothing then) while an extraction runs, and the extraction's
// entries end up in the new file, whether it began with nothing at the path or with a file
// another run had just made there.
TEST(HmrdictRewriteRace, AnExtractionBetweenARewritesTwoMovesIsKept) {
  const std::vector<Bytes> base = Numbered("base", 50);
  std::vector<TxtEntry> baseEntries;
  for (const Bytes& text : base) baseEntries.push_back({text, "T " + text, ""});
  const std::vector<Bytes> b = Numbered("b", 50);
  for (const bool fileMadeMeanwhile : {false, true}) {
    SCOPED_TRACE(fileMadeMeanwhile ? "an empty file made meanwhile" : "nothing at the path");
    TempDir dir;
    WriteFile(dir / "b.stcm", Script(b));
    const std::string d = dir / "d.txt";
    WriteFile(d, TxtFile(baseEntries, kFixedHeaderTime));
    RunResult extraction;
    std::atomic<bool> done{false};
    std::thread appender;
    HoldBetweenMoves hold([&] {
      if (fileMadeMeanwhile) WriteFile(d, "");
      appender = std::thread([&] {
        extraction = RunHmrtext({"1", dir / "b.stcm", d});
        done = true;
      });
      // Time for the extraction to end where it does not wait (wine starts a program slowly).
#ifdef _WIN32
      constexpr int kTicks = 300;
#else
      constexpr int kTicks = 100;
#endif
      for (int i = 0; i < kTicks && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const RunResult sort = RunHmrdict({"sort", d, d});
    if (appender.joinable()) appender.join();
    EXPECT_EQ(sort.exitCode, 0) << sort.err;
    if (!hold.Held()) GTEST_SKIP() << "the system replaced the file in one step";
    EXPECT_EQ(extraction.exitCode, 0) << extraction.err;
    HMRStringDict dict;
    CollectingReporter report;
    ASSERT_TRUE(dict_tools::LoadTxt(d.c_str(), &dict, report));
    EXPECT_EQ(Held(dict, base), static_cast<int>(base.size()));
    EXPECT_EQ(Held(dict, b), static_cast<int>(b.size()));
    EXPECT_EQ(ListFilesRecursive(dir.path()), (std::vector<std::string>{"b.stcm", "d.txt"}));
  }
}

}  // namespace
