// inject-all and its output folder: one run at a time in a folder, the run's temporary files in a
// folder of its own that a later run clears when the first was killed, and counts of what
// really reached the folder.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "fileio/file_lock.h"
#include "fileio/folder_list.h"
#include "fileio/platform.h"
#include "fileio/write_fault.h"
#include "fixtures/package_writer.h"
#include "game/game_test_helpers.h"
#include "game/whole_game.h"
#include "patch/make_patch.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using namespace game_testing;

constexpr char kLockName[] = ".hmrtext-inject.lock";
constexpr char kRunFolderPrefix[] = ".hmrtext-run-";

// Slot tables of 8 bytes: "abc" gets a translation one byte too long, "de" one that fits.
const Bytes kSlots = B("abc\0\0\0\0\0de\0\0\0\0\0\0");
const std::vector<TxtEntry> kDict = {{"abc", "ABCDEFGH", ""}, {"de", "DE", ""}};

const char kProject[] = R"([[files]]
kind = "slots"
path = "*.bin"
stride = 8
start = 0

[[files]]
kind = "slots"
package = "data.pak"
path = "*.bin"
stride = 8
start = 0
)";

// a.bin, b.bin, c.bin and a package of two such members, m.bin and n.bin.
void PutGame(Game& game) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) game.Put(name, kSlots);
  game.Put("data.pak", fixtures::BuildPackage(
                           {fixtures::Stored("m.bin", kSlots), fixtures::Stored("n.bin", kSlots)}));
  game.Put("dict.txt", Dictionary(kDict));
}

const std::vector<std::string> kOutputs = {"a.bin", "b.bin", "c.bin", "data.pak",
                                           "hmrtext-fit.tsv"};

// The names below out that are no output: hidden ones, at any depth.
std::vector<std::string> Hidden(const std::string& out) {
  std::vector<std::string> hidden;
  for (const std::string& file : ListFilesRecursive(out)) {
    if (file[0] == '.' || file.find("/.") != std::string::npos) hidden.push_back(file);
  }
  return hidden;
}

// A reporter that other threads can wait on.
class SharedReporter final : public Reporter {
 public:
  // Waits up to the time for a problem whose reason holds the words.
  bool WaitFor(const std::string& words, std::chrono::seconds time) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, time, [&] { return Count(words) != 0; });
  }
  // Once the run is done, or holding the mutex.
  size_t Count(const std::string& words) const {
    size_t count = 0;
    for (const Problem& problem : problems_)
      count += problem.reason.find(words) != std::string::npos;
    return count;
  }

 protected:
  void Emit(const Problem& problem) override {
    std::lock_guard<std::mutex> lock(mutex_);
    problems_.push_back(problem);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Problem> problems_;
};

// A run into a folder another run holds waits for it, says so once, and writes nothing before;
// the lock file goes with the run.
TEST(InjectAllFolder, ASecondRunWaitsForTheFirst) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject)) << game.refusal;
  const std::string out = game.dir / "out";
  std::filesystem::create_directories(PathOf(out));
  FileLock first;
  ASSERT_TRUE(first.Acquire((out + "/" + kLockName).c_str(), true, FileLock::Open::kAlways));

  SharedReporter report;
  GameRunTotals totals;
  std::thread second([&] {
    Listener listener;
    const std::string dict = game.dir / "game/dict.txt";
    totals = InjectAll(game.run, dict.c_str(), out.c_str(), report, listener);
  });
  const bool waited = report.WaitFor("waiting", std::chrono::seconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(waited);
  EXPECT_EQ(ListFilesRecursive(out), std::vector<std::string>{kLockName});
  first.Release();
  second.join();

  EXPECT_EQ(report.Count("waiting"), 1U);
  EXPECT_EQ(report.Failures(), 0U);
  EXPECT_EQ(totals.files, 5U);
  EXPECT_EQ(ListFilesRecursive(out), kOutputs);
}

// Runs started together take the folder one after another, the lock file removed by each as it
// ends and made again by the next.
TEST(InjectAllFolder, RunsStartedTogetherTakeTheFolderInTurn) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject)) << game.refusal;
  const std::string out = game.dir / "out";
  const std::string dict = game.dir / "game/dict.txt";
  using Clock = std::chrono::steady_clock;
  // The time of each run's first and last file.
  class Span final : public GameRunListener {
   public:
    void FileDone(size_t index, size_t total, const GameFile&, const GameFileOutcome&) override {
      if (index == 0) first = Clock::now();
      if (index + 1 == total) last = Clock::now();
    }
    Clock::time_point first;
    Clock::time_point last;
  };
  constexpr size_t kRuns = 4;
  std::vector<Span> spans(kRuns);
  std::vector<CollectingReporter> reports(kRuns);
  std::vector<uint32_t> done(kRuns, 0);
  std::vector<std::thread> runs;
  for (size_t r = 0; r < kRuns; ++r) {
    runs.emplace_back([&, r] {
      done[r] = InjectAll(game.run, dict.c_str(), out.c_str(), reports[r], spans[r]).files;
    });
  }
  for (std::thread& run : runs) run.join();
  for (size_t r = 0; r < kRuns; ++r) {
    EXPECT_EQ(reports[r].Failures(), 0U);
    EXPECT_EQ(done[r], 5U);
    for (size_t other = 0; other < r; ++other) {
      EXPECT_TRUE(spans[r].last < spans[other].first || spans[other].last < spans[r].first)
          << "runs " << other << " and " << r << " wrote at once";
    }
  }
  EXPECT_EQ(ListFilesRecursive(out), kOutputs);
}

// While the run works, everything it has not put in place yet is in its own folder.
TEST(InjectAllFolder, TemporaryFilesLieInTheRunsOwnFolder) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject)) << game.refusal;
  const std::string out = game.dir / "out";
  const std::string runFolder = kRunFolderPrefix + std::to_string(plat::GetCurrentProcessId());
  class Watcher final : public GameRunListener {
   public:
    explicit Watcher(std::string out) : out_(std::move(out)) {}
    void FileDone(size_t, size_t, const GameFile&, const GameFileOutcome&) override {
      seen.push_back(Hidden(out_));
    }
    std::vector<std::vector<std::string>> seen;

   private:
    std::string out_;
  } watcher(out);
  const std::string dict = game.dir / "game/dict.txt";
  InjectAll(game.run, dict.c_str(), out.c_str(), game.report, watcher);
  ASSERT_EQ(watcher.seen.size(), 5U);
  for (const std::vector<std::string>& hidden : watcher.seen) {
    // The lock and the fit report growing in its temporary file at least.
    EXPECT_GE(hidden.size(), 2U);
    for (const std::string& name : hidden) {
      EXPECT_TRUE(name == kLockName || name.rfind(runFolder + "/", 0) == 0) << name;
    }
  }
  EXPECT_TRUE(game.report.problems.empty());
  EXPECT_EQ(ListFilesRecursive(out), kOutputs);
}

TEST(InjectAllFolder, ProcessesAreToldAliveOrGone) {
  EXPECT_TRUE(plat::ProcessRunning(plat::GetCurrentProcessId()));
  EXPECT_FALSE(plat::ProcessRunning(0x7FFFFFF0u));
#ifndef _WIN32
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(plat::ProcessRunning(static_cast<uint32_t>(child)));
#endif
}

// The folders of runs whose process is gone are removed, those of runs still alive are not, and
// no listing of a folder of files takes any of them, nor the lock. So are the temporary files
// that runs of earlier versions left beside the outputs, but those of processes still running
// and apply-patch's.
TEST(InjectAllFolder, FoldersOfRunsThatAreGoneAreRemoved) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject)) << game.refusal;
  const std::string out = game.dir / "out";
  const std::string gone = out + "/" + kRunFolderPrefix + std::to_string(0x7FFFFFF0u);
  std::filesystem::create_directories(PathOf(gone));
  WriteFile(gone + "/member-3.tmp", "half a member");
  WriteFile(gone + "/.hmrtext-7ffffff0-2.tmp", "half a file");
  WriteFile(out + "/" + kLockName, "");
  char own[32];
  std::snprintf(own, sizeof own, ".hmrtext-%x-ff.tmp", plat::GetCurrentProcessId());
  const std::vector<std::string> kept = {own, ".hmrtext-7ffffff0-p1.tmp",
                                         ".hmrtext-7ffffff0-x.tmp"};
  for (const std::string& name :
       {std::string(".hmrtext-7ffffff0-3.tmp"), std::string(".hmrtext-member-2147483632-3.tmp")}) {
    WriteFile(out + "/" + name, "half a file");
  }
  for (const std::string& name : kept) WriteFile(out + "/" + name, "not ours to remove");
  std::vector<std::string> listed;
  for (const FolderFile& file : ListFolderFiles(out.c_str())) listed.push_back(file.relative);
  EXPECT_EQ(listed, std::vector<std::string>{});
#ifndef _WIN32
  const std::string alive = out + "/" + kRunFolderPrefix + std::to_string(getppid());
  std::filesystem::create_directories(PathOf(alive));
  WriteFile(alive + "/member-0.tmp", "another run's");
#endif

  Listener listener;
  game.Inject(out, listener);
  EXPECT_TRUE(game.report.problems.empty());
  EXPECT_FALSE(FileExists(gone));
#ifndef _WIN32
  EXPECT_EQ(ReadFile(alive + "/member-0.tmp"), "another run's");
  std::filesystem::remove_all(PathOf(alive));
#endif
  std::vector<std::string> expected = kOutputs;
  expected.insert(expected.begin(), kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListFilesRecursive(out), expected);
}

#ifndef _WIN32
// A run killed part way leaves its files in its own folder and the lock, which no listing takes;
// the next run clears them and leaves only the outputs.
TEST(InjectAllFolder, ARunKilledPartWayIsClearedByTheNext) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject)) << game.refusal;
  const std::string out = game.dir / "out";
  const std::string dict = game.dir / "game/dict.txt";
  const pid_t child = fork();
  if (child == 0) {
    // Killed once the first member waits in its file for the rebuild.
    class Killer final : public GameRunListener {
     public:
      void FileDone(size_t, size_t, const GameFile& file, const GameFileOutcome&) override {
        if (file.isMember) raise(SIGKILL);
      }
    } killer;
    CollectingReporter report;
    InjectAll(game.run, dict.c_str(), out.c_str(), report, killer);
    _exit(3);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string runFolder = kRunFolderPrefix + std::to_string(child);
  const std::vector<std::string> debris = Hidden(out);
  EXPECT_FALSE(debris.empty());
  for (const std::string& name : debris) {
    EXPECT_TRUE(name == kLockName || name.rfind(runFolder + "/", 0) == 0) << name;
  }
  // A patch made of the folder as the kill left it carries the four outputs alone.
  MakePatchRequest request;
  request.originalDir = game.dir / "game";
  request.patchedDir = out;
  request.patchDir = game.dir / "patch";
  CollectingReporter patchReport;
  const MakePatchResult patch = MakePatch(request, patchReport);
  ASSERT_TRUE(patch.written);
  EXPECT_EQ(patch.changed, 4U);
  EXPECT_EQ(patch.added, 0U);
  for (const std::string& file : ListFilesRecursive(game.dir / "patch")) {
    EXPECT_EQ(file.find(".hmrtext-"), std::string::npos) << file;
  }

  Listener listener;
  game.Inject(out, listener);
  EXPECT_TRUE(game.report.problems.empty());
  EXPECT_EQ(ListFilesRecursive(out), kOutputs);
}
#endif

// Only files that reached the folder count, with their strings and their fit report rows: a
// loose file whose place is taken by a folder, and a package whose rebuild fails, with its
// members.
TEST(InjectAllFolder, CountsAndRowsAreOfWhatWasWritten) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject)) << game.refusal;
  const std::string out = game.dir / "out";
  for (const char* inTheWay : {"/b.bin/x", "/data.pak/x"}) WriteFile(out + inTheWay, "x");
  Listener listener;
  const GameRunTotals totals = game.Inject(out, listener);
  EXPECT_EQ(game.report.Failures(), 2U);
  EXPECT_EQ(totals.files, 2U);
  EXPECT_EQ(totals.sum.lookedUp, 4U);
  EXPECT_EQ(totals.sum.translated, 2U);
  EXPECT_EQ(totals.sum.tooLong, 2U);
  std::vector<bool> done;
  for (const GameFileOutcome& outcome : listener.outcomes) done.push_back(outcome.done);
  EXPECT_EQ(done, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(ReadFile(out + "/hmrtext-fit.tsv"), std::string(kFitReportHeader) +
                                                    "a.bin\t0x0\t7\t8\tabc\tABCDEFGH\n"
                                                    "c.bin\t0x0\t7\t8\tabc\tABCDEFGH\n");

  // The summary line says the same.
  WriteFile(game.dir / "game/game.toml", kProject);
  for (const char* inTheWay : {"/b.bin/x", "/data.pak/x"})
    WriteFile(game.dir / "out2" + inTheWay, "x");
  const RunResult run = RunHmrtextInProcess(
      {"inject-all", "game/game.toml", "game/dict.txt", "out2"}, game.dir.path());
  EXPECT_EQ(run.exitCode, 1);
  const size_t last = run.err.rfind("hmrtext: ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(run.err.substr(last),
            Lines("hmrtext: 2 files: 4 strings looked up, 2 translated, 0 not in the dictionary, "
                  "2 too long; the too long ones are in 'out2/hmrtext-fit.tsv'\n"));
}

// Under a full disk the counts are those of the files that reached it.
TEST(InjectAllFolder, AFullDiskCountsOnlyTheFilesWritten) {
  Game game;
  Bytes big;
  for (int n = 0; n < 500; ++n) big += kSlots;  // 8,000 bytes: 500 "abc", 500 "de"
  for (int n = 0; n < 8; ++n) game.Put("f" + std::to_string(n) + ".bin", big);
  game.Put("dict.txt", Dictionary(kDict));
  ASSERT_TRUE(game.Load("[[files]]\nkind = \"slots\"\npath = \"*.bin\"\nstride = 8\nstart = 0\n"));
  const std::string out = game.dir / "out";
  GameRunTotals totals;
  Listener listener;
  {
    WriteFault fault(20000);
    totals = game.Inject(out, listener);
  }
  uint32_t written = 0;
  for (const std::string& file : ListFilesRecursive(out)) written += file.ends_with(".bin");
  EXPECT_LT(written, 8U);
  EXPECT_EQ(totals.files, written);
  EXPECT_EQ(totals.sum.lookedUp, written * 1000);
  EXPECT_EQ(totals.sum.translated, written * 500);
  EXPECT_EQ(totals.sum.tooLong, written * 500);
  EXPECT_EQ(Hidden(out), std::vector<std::string>{});
}

}  // namespace
