// Command 12: translations written into the text entries of an STCM script, in place.

#include <random>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "dict/string_dict.h"
#include "formats/stcm/stcm_text.h"
#include "inject/inject_test_helpers.h"

namespace {

using namespace testing_support;
using namespace inject_test;

// A text entry: marker 00 00 00 01, big-endian area size, the text, zeros to the area's end.
Bytes Entry(const Bytes& text, uint32_t area) {
  Bytes entry = Be32(1) + Be32(area) + text;
  entry.resize(8 + std::max<size_t>(area, text.size()), '\0');
  return entry;
}

Outcome RunScript(const Bytes& script, const std::vector<Translation>& dict) {
  return RunInject({"12", "game.bin", "dict.txt", "out.bin"}, script, dict);
}

struct ScriptCase {
  const char* name;
  Bytes script;
  std::vector<Translation> dict;
  Bytes output;
  Bytes log;  // the whole of log.log; empty: no file
};

const Bytes kOp = Be32(0x20) + Be32(1);  // an opcode between the entries

// clang-format off
const ScriptCase kScriptCases[] = {
    {"shorter: zeros to the end of the area",
     "STCM" + Entry("abcdefgh", 12) + kOp, {{"abcdefgh", "xyz"}},
     "STCM" + Entry("xyz", 12) + kOp, ""},
    {"filling the area with its zero",
     "STCM" + Entry("abcdefgh", 12) + kOp, {{"abcdefgh", "ABCDEFGHIJK"}},
     "STCM" + Entry("ABCDEFGHIJK", 12) + kOp, ""},
    {"one byte too long: logged, unchanged",
     "STCM" + Entry("abcdefgh", 12) + kOp, {{"abcdefgh", "ABCDEFGHIJKL"}},
     "STCM" + Entry("abcdefgh", 12) + kOp, "abcdefgh\r\n"},
    {"untranslated entry and entry not in the dictionary: unchanged",
     "STCM" + Entry("abc", 4) + kOp + Entry("def", 4), {{"abc", ""}},
     "STCM" + Entry("abc", 4) + kOp + Entry("def", 4), ""},
    // Opcode words 00 00 00 01, 00 00 00 04, 12 34 00 00 read as the text 12 34: a false entry.
    {"false entry with an untranslated dictionary entry: unchanged",
     "STCM" + Be32(1) + Be32(4) + B("\x12\x34\0\0") + kOp, {{"\x12\x34", ""}},
     "STCM" + Be32(1) + Be32(4) + B("\x12\x34\0\0") + kOp, ""},
    {"candidate the scan rejects: never written",
     "STCM" + Entry("abc", 8) + kOp, {{"abc", "x"}},
     "STCM" + Entry("abc", 8) + kOp, ""},
    {"entries back to back, equal texts: each written",
     "STCM" + Entry("abc", 4) + Entry("abc", 4) + Entry("abcd", 8), {{"abc", "AB"}, {"abcd", "ABCDEFG"}},
     "STCM" + Entry("AB", 4) + Entry("AB", 4) + Entry("ABCDEFG", 8), ""},
    {"ending at the end of the file",
     "STCM" + kOp + Entry("abcde", 8), {{"abcde", "ABCDEFG"}},
     "STCM" + kOp + Entry("ABCDEFG", 8), ""},
    // The text runs to the last byte: its zero is the end of the file, and so is the translation's.
    {"text without its zero at the end of the file",
     "STCM" + kOp + Be32(1) + Be32(4) + "abc", {{"abc", "XYZ"}},
     "STCM" + kOp + Be32(1) + Be32(4) + "XYZ", ""},
    {"text without its zero at the end of the file: shorter",
     "STCM" + kOp + Be32(1) + Be32(4) + "abc", {{"abc", "X"}},
     "STCM" + kOp + Be32(1) + Be32(4) + B("X\0\0"), ""},
    {"area cut by the end of the file: the translation may run up to it",
     "STCM" + kOp + Be32(1) + Be32(8) + B("abcd\0"), {{"abcd", "ABCDE"}},
     "STCM" + kOp + Be32(1) + Be32(8) + "ABCDE", ""},
    {"area cut by the end of the file: not past it",
     "STCM" + kOp + Be32(1) + Be32(8) + B("abcd\0"), {{"abcd", "ABCDEF"}},
     "STCM" + kOp + Be32(1) + Be32(8) + B("abcd\0"), "abcd\r\n"},
    {"area cut by the end of the file: written up to it",
     "STCM" + kOp + Be32(1) + Be32(8) + B("abcd\0"), {{"abcd", "AB"}},
     "STCM" + kOp + Be32(1) + Be32(8) + B("AB\0\0\0"), ""},
};
// clang-format on

TEST(StcmInject, EntriesTakeTheirTranslationsInPlace) {
  for (const ScriptCase& c : kScriptCases) {
    SCOPED_TRACE(c.name);
    ExpectOutcome(RunScript(c.script, c.dict), c.output, c.log);
  }
}

// A script of opcode noise (dense in 00 00 00 01) with entries among it: every byte outside the
// areas written stays, refused texts are logged in file order, and command 1 over the output
// finds the translated texts where the old ones were, except where a translation took a shorter
// 4-byte step than its text. The large script is looked up on two threads.
TEST(StcmInject, OnlyTheWrittenAreasChange) {
  for (const int count : {200, 70000}) {
    SCOPED_TRACE(count);
    std::mt19937 rng(12);
    Bytes script = "STCM";
    std::vector<Translation> dict;
    struct Placed {
      size_t area;
      Bytes text, chi;
    };
    std::vector<Placed> placed;
    Bytes log;
    for (int i = 0; i < count; ++i) {
      for (auto w = rng() % 6; w > 0; --w) script += Be32(rng() % 3 == 0 ? 1 : rng() % 64);
      Bytes text = "t" + std::to_string(i);
      text.resize(text.size() + rng() % 9, 'a' + static_cast<char>(i % 26));
      const uint32_t area = (static_cast<uint32_t>(text.size()) & ~3u) + 4;
      Bytes chi;
      switch (i % 5) {
        case 0:  // not in the dictionary
          break;
        case 1:
          dict.push_back({text, ""});
          break;
        case 2:
          chi = Bytes(area - 1 - rng() % 3, 'A' + static_cast<char>(i % 26));
          break;
        case 3:  // a shorter step than the text's, mostly
          chi = Bytes(1 + rng() % 3, 'Z');
          break;
        case 4:
          dict.push_back({text, Bytes(area, 'L')});
          log += text + "\r\n";
          break;
      }
      if (!chi.empty()) dict.push_back({text, chi});
      placed.push_back({script.size() + 8, text, chi});
      script += Entry(text, area);
    }
    const Outcome got = RunScript(script, dict);
    EXPECT_EQ(got.exitCode, 0) << got.err;
    ASSERT_TRUE(got.outputWritten);
    EXPECT_TRUE(got.log == log);
    Bytes expected = script;
    std::vector<Bytes> found;
    for (const Placed& p : placed) {
      const size_t area = (p.text.size() & ~size_t{3}) + 4;
      if (p.chi.empty()) {
        found.push_back(p.text);
        continue;
      }
      expected.replace(p.area, area, p.chi + Bytes(area - p.chi.size(), '\0'));
      if ((p.chi.size() & ~size_t{3}) + 4 == area) found.push_back(p.chi);
    }
    ASSERT_EQ(got.output.size(), script.size());
    EXPECT_TRUE(got.output == expected);

    HMRStringDict again;
    const Bytes image = got.output + Bytes(4, '\0');
    ASSERT_TRUE(ScanStcmText(reinterpret_cast<const uint8_t*>(image.data()),
                             static_cast<uint32_t>(got.output.size()), again));
    std::vector<Bytes> engs;
    for (uint32_t i = 0; i < again.ItemCount(); ++i) {
      engs.emplace_back(again.Item(i).eng, again.Item(i).engLength);
    }
    EXPECT_TRUE(engs == found);
  }
}

TEST(StcmInject, SaysWhatItDidOnStandardError) {
  const Outcome got =
      RunScript("STCM" + Entry("abc", 4) + Entry("def", 4) + Entry("ghi", 4) + Entry("jkl", 4),
                {{"abc", "AB"}, {"def", "DEFG"}, {"ghi", ""}});
  EXPECT_EQ(got.exitCode, 0);
  EXPECT_EQ(got.err,
            testing_support::Lines(
                "hmrtext: 'out.bin': 4 texts looked up, 1 translated, 1 left as they were (empty "
                "translation), 1 not in the dictionary, 1 refused as too long (added to "
                "log.log)\n"));
}

// A script that cannot be read or is none, a dictionary that cannot be read or holds no record:
// exit code 1, the file named on standard error, nothing written.
TEST(StcmInject, RefusedInputsWriteNothing) {
  const Bytes script = "STCM" + Entry("abc", 4);
  const std::vector<Translation> dict = {{"abc", "AB"}};
  const struct {
    std::vector<std::string> args;
    Bytes script;
    std::vector<Translation> dict;
    const char* err;
  } kCases[] = {
      {{"12", "nothere.stcm", "dict.txt", "out.bin"},
       script,
       dict,
       "hmrtext: cannot read 'nothere.stcm': No such file or directory\n"},
      {{"12", "game.bin", "dict.txt", "out.bin"},
       "STCX" + Entry("abc", 4),
       dict,
       "hmrtext: 'game.bin': not an STCM script (it does not begin with \"STCM\")\n"},
      {{"12", "game.bin", "nodict.txt", "out.bin"},
       script,
       dict,
       "hmrtext: cannot read 'nodict.txt': No such file or directory\n"},
      {{"12", "game.bin", "dict.txt", "out.bin"},
       script,
       {},
       "hmrtext: 'dict.txt': no dictionary record in it (empty, or not a TXT dictionary)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    const Outcome got = RunInject(c.args, c.script, c.dict);
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.err, testing_support::Printed(c.err));
    EXPECT_FALSE(got.outputWritten);
    EXPECT_FALSE(got.logWritten);
  }
}

#ifndef _WIN32
// Where the system gives no second thread (a limit on processes, a loaded machine), a script
// large enough for every helper thread (the dictionary's loader, two walks, two patch halves) is
// patched on the calling thread alone, to the same bytes. The run is in a child process, under
// RLIMIT_NPROC 0 (and as nobody, where the tests run as root, whom the limit does not bind).
TEST(StcmInject, WithoutASecondThreadTheSameBytes) {
  Bytes script = "STCM";
  std::vector<Translation> dict;
  for (int i = 0; i < 70000; ++i) {
    const Bytes text = "t" + std::to_string(i);
    if (i % 3 != 0) dict.push_back({text, i % 3 == 1 ? Bytes("x") : Bytes(12, 'L')});
    script += kOp + Entry(text, 8);
  }
  while (script.size() < (size_t{17} << 20)) script += Be32(0x20);
  const Outcome threaded = RunScript(script, dict);
  ASSERT_EQ(threaded.exitCode, 0) << threaded.err;

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // As nobody the folder the tests run in may be out of reach (a clone in a private folder):
    // the run works in a folder of its own, from the root.
    if (::chdir("/") != 0) ::_exit(77);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
    const struct rlimit none = {0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(77);
    bool started = true;
    try {
      std::thread([] {}).join();
    } catch (const std::system_error&) {
      started = false;
    }
    if (started) ::_exit(77);
    try {
      const Outcome alone = RunScript(script, dict);
      const bool same = alone.exitCode == 0 && alone.err == threaded.err &&
                        alone.output == threaded.output && alone.log == threaded.log;
      ::_exit(same ? 0 : 1);
    } catch (const std::exception&) {
      ::_exit(2);  // as the program would abort
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "threads not limited here";
  EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other bytes, 2: a thread's exception escaped";
}
#endif

}  // namespace
