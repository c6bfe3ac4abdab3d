// The one pool the cores spread their files over (whole-game runs, verify, the patch commands):
// every job on whichever worker is free, each job's outcome handed on in the jobs' order on the
// calling thread, so that problems and summaries come out in the files' order.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "fileio/platform.h"

// Runs job(i) for every i below count on up to mostWorkers workers (never more than the
// processors this process may run on, nor than the jobs), and done(i) on the calling thread in
// the order of i, each as soon as its job is finished. No job starts more than ahead places past
// the first one not yet handed to done, so that what the jobs hold for done stays bounded.
// Without a thread to be had (or for a single job), the calling thread does every job first.
template <typename Job, typename Done>
void RunOnWorkers(size_t count, const Job& job, const Done& done, size_t ahead = SIZE_MAX,
                  size_t mostWorkers = SIZE_MAX) {
  std::atomic<size_t> next{0};
  std::unique_ptr<bool[]> finished(new bool[count]());
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable moved;
  size_t emitted = 0;
  auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      if (ahead != SIZE_MAX) {
        std::unique_lock<std::mutex> lock(mutex);
        moved.wait(lock, [&] { return i < emitted + ahead; });
      }
      job(i);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        finished[i] = true;
      }
      wake.notify_all();
    }
  };
  const size_t wanted =
      count > 1 ? std::min({size_t{plat::UsableProcessors()}, count, mostWorkers}) : 0;
  std::vector<std::thread> workers;
  for (size_t w = 0; w < wanted; ++w) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer workers; without any, this thread does the work
    }
  }
  if (workers.empty()) {
    ahead = SIZE_MAX;  // this thread does every job before it hands any on
    work();
  }
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [&] { return finished[i]; });
    }
    done(i);
    if (ahead != SIZE_MAX) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        emitted = i + 1;
      }
      moved.notify_all();
    }
  }
  for (std::thread& worker : workers) worker.join();
}

// Runs job(part) for parts 0 .. parts - 1, each but the first on a thread of its own where the
// system gives one (the rest on the calling thread, with the same outcome), and returns when all
// are done.
inline void RunInParts(uint32_t parts, const std::function<void(uint32_t part)>& job) {
  std::vector<std::thread> threads;
  uint32_t started = 1;
  for (; started < parts; ++started) {
    try {
      threads.emplace_back(job, started);
    } catch (const std::system_error&) {
      break;  // no more threads: the rest on this one
    }
  }
  job(0);
  for (uint32_t part = started; part < parts; ++part) job(part);
  for (std::thread& thread : threads) thread.join();
}
