// Programs started without a standard stream (a launcher's "2>&-", a scheduled task): the first
// file a run opens must never take the closed stream's place, or the run's warnings and summary
// lines are written into it. Every file of such a run equals that of a run with all streams open.

#ifdef __linux__
#include <sched.h>
#endif

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace testing_support;

// "Text N" at the start of each 64-byte slot: 4,480,000 bytes, past the size from which the
// injections patch in parts on several threads.
Bytes Slots() {
  Bytes file;
  for (int i = 0; i < 70000; ++i) {
    Bytes slot = "Text " + std::to_string(i);
    slot.resize(64, '\0');
    file += slot;
  }
  return file;
}

// A record table of 4,000 records (4,544,780 bytes) with "Text N" in each record's first field.
Bytes Records() {
  Bytes file(780, '\x11');
  for (int i = 0; i < 4000; ++i) {
    Bytes record = "Text " + std::to_string(i);
    record.resize(1136, '\0');
    file += record;
  }
  return file;
}

// Out of order, so every injection warns that it sorts it, and one translation too long for its
// slot, so log.log gets a line.
Bytes Dictionary() {
  return TxtFile({{"Text 2", "Two", "r"}, {"Text 1", "One", "r"}, {"Text 3", Bytes(80, 'x'), "r"}},
                 "2026-03-07 28:15:00");
}

// The runs started in its scope may use two processors. With fewer than three, an injection
// opens its output before it reports the dictionary's problems every time (with more, as the
// threads fall), so the fault showed in each run.
class TwoProcessors {
 public:
  TwoProcessors() {
#ifdef __linux__
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (size_t cpu = 0, taken = 0; cpu < size_t{CPU_SETSIZE} && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    set_ = sched_setaffinity(0, sizeof two, &two) == 0;
#endif
  }
  ~TwoProcessors() {
#ifdef __linux__
    if (set_) sched_setaffinity(0, sizeof before_, &before_);
#endif
  }
  TwoProcessors(const TwoProcessors&) = delete;
  TwoProcessors& operator=(const TwoProcessors&) = delete;

 private:
#ifdef __linux__
  cpu_set_t before_;
  bool set_ = false;
#endif
};

std::map<std::string, Bytes> ContentsOf(const std::string& folder) {
  std::map<std::string, Bytes> contents;
  for (const std::string& name : ListFilesRecursive(folder)) {
    contents[name] = ReadFile(folder + "/" + name);
  }
  return contents;
}

TEST(ClosedStreams, NoFileOfARunTakesAClosedStreamsText) {
  const Bytes slots = Slots();
  char slotsLength[16];
  std::snprintf(slotsLength, sizeof slotsLength, "%zX", slots.size());
  const std::map<std::string, Bytes> game = {
      {"slots.bin", slots},
      {"records.bin", Records()},
      {"dict.txt", Dictionary()},
      {"game.toml",
       "[[files]]\nkind = \"slots\"\npath = \"slots.bin\"\nstride = 0x40\nstart = 0\n\n"
       "[[files]]\nkind = \"records\"\npath = \"records.bin\"\n"},
  };
  const struct {
    bool hmrdict;
    std::vector<std::string> args;
    std::map<std::string, Bytes> inputs;
  } kCases[] = {
      {false, {"6", "slots.bin", "40", "0", "dict.txt", "out.bin"}, game},
      {false, {"8", "slots.bin", "0", slotsLength, "dict.txt", "out.bin", "0"}, game},
      {false, {"11", "records.bin", "dict.txt", "out.bin"}, game},
      {false, {"inject-all", "game.toml", "dict.txt", "patched"}, game},
      // repair opens the file for writing before it finds it is no dictionary and says so.
      {true, {"repair", "notes.txt"}, {{"notes.txt", "not a dictionary\n"}}},
      {true,
       {"ready", "dict.txt", "ready.txt"},
       {{"dict.txt", TxtFile({{"A", "1", "r"}, {"A", "2", "r"}}, "2026-03-07 28:15:00")}}},
  };
  const unsigned kClosed[] = {kClosedInput, kClosedOutput, kClosedError,
                              kClosedOutput | kClosedError};
  const TwoProcessors two;
  for (const auto& c : kCases) {
    std::string shown = c.hmrdict ? "hmrdict" : "hmrtext";
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    const std::string exe = c.hmrdict ? HmrdictExe() : HmrtextExe();
    TempDir normal;
    for (const auto& [name, bytes] : c.inputs) WriteFile(normal / name, bytes);
    const RunResult expected = RunProgram(exe, c.args, normal.path());
    EXPECT_NE(expected.out + expected.err, "") << "the case must say something";
    const std::map<std::string, Bytes> files = ContentsOf(normal.path());
    for (const unsigned closed : kClosed) {
      SCOPED_TRACE("closed streams " + std::to_string(closed));
      TempDir dir;
      for (const auto& [name, bytes] : c.inputs) WriteFile(dir / name, bytes);
      const RunResult run = RunProgram(exe, c.args, dir.path(), true, closed);
      EXPECT_EQ(run.exitCode, expected.exitCode) << run.err;
      const std::map<std::string, Bytes> written = ContentsOf(dir.path());
      EXPECT_EQ(written.size(), files.size());
      for (const auto& [name, bytes] : files) {
        const auto found = written.find(name);
        ASSERT_NE(found, written.end()) << name;
        EXPECT_TRUE(found->second == bytes)
            << name << ": " << found->second.size() << " bytes, " << bytes.size() << " expected";
      }
    }
  }
}

}  // namespace
