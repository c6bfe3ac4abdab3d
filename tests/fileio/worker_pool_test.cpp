// The worker pool: every job once, done in the jobs' order on the calling thread, at most ahead
// jobs started past the first not yet done, and the calling thread alone when it may have none.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include "fileio/worker_pool.h"

namespace {

TEST(WorkerPool, EveryJobOnceAndDoneInOrderOnTheCallingThread) {
  const struct {
    size_t count;
    size_t ahead;
    size_t mostWorkers;
  } kCases[] = {{0, SIZE_MAX, SIZE_MAX}, {1, SIZE_MAX, SIZE_MAX}, {200, SIZE_MAX, SIZE_MAX},
                {200, SIZE_MAX, 2},      {200, 3, SIZE_MAX},      {200, 1, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.count << " jobs, ahead " << c.ahead << ", workers " << c.mostWorkers);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> runs(c.count);
    std::atomic<size_t> handedOn{0};  // jobs done has had, read by the workers
    std::atomic<bool> startedTooFar{false};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<size_t> order;
    RunOnWorkers(
        c.count,
        [&](size_t i) {
          if (c.ahead != SIZE_MAX && i >= handedOn.load() + c.ahead) startedTooFar = true;
          ++runs[i];
          const std::lock_guard<std::mutex> lock(mutex);
          threads.insert(std::this_thread::get_id());
        },
        [&](size_t i) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(runs[i].load(), 1) << "done before its job, at " << i;
          order.push_back(i);
          handedOn = i + 1;
        },
        c.ahead, c.mostWorkers);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    ASSERT_EQ(order.size(), c.count);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(startedTooFar);
    EXPECT_LE(threads.size(), c.mostWorkers);
    if (c.count == 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{caller});
    }
  }
}

TEST(WorkerPool, WithNoWorkerTheCallingThreadDoesEveryJobBeforeHandingAnyOn) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<char> events;  // 'j' a job, 'd' a done
  RunOnWorkers(
      3,
      [&](size_t) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        events.push_back('j');
      },
      [&](size_t) { events.push_back('d'); }, 1, 0);
  EXPECT_EQ(std::string(events.begin(), events.end()), "jjjddd");
}

#if defined(__linux__)
// A run limited to some processors (taskset, a container's set) starts a worker for each of them,
// not one for every processor of the machine: each worker holds a file's image.
TEST(WorkerPool, WorkersFollowTheProcessorsTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (size_t cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  RunOnWorkers(
      64,
      [&](size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
      },
      [](size_t) {});
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_LE(threads.size(), static_cast<size_t>(CPU_COUNT(&two)));
}
#endif

}  // namespace
