// The pool the patch commands spread their files over: one file per worker at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "fileio/platform.h"

// Runs job(i) for every i below count on a worker for each processor the process may run on,
// and done(i) on the calling thread in the order of i, each as soon as its job is finished (so
// problems come out in the files' order). Without a thread to be had, this thread does it all.
template <typename Job, typename Done>
void RunOnWorkers(size_t count, const Job& job, const Done& done) {
  std::atomic<size_t> next{0};
  std::unique_ptr<bool[]> finished(new bool[count]());
  std::mutex mutex;
  std::condition_variable wake;
  auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      job(i);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        finished[i] = true;
      }
      wake.notify_all();
    }
  };
  const size_t wanted = std::min<size_t>(plat::UsableProcessors(), count);
  std::vector<std::thread> workers;
  for (size_t w = 0; w < wanted && count > 1; ++w) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (workers.empty()) work();
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [&] { return finished[i]; });
    }
    done(i);
  }
  for (std::thread& worker : workers) worker.join();
}
