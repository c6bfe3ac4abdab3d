// A pool of workers for the whole-game runs: every job on whichever worker is free, each job's
// outcome handed on in the run's order on the calling thread.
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

// Runs job(i) for every i below count on up to one worker per processor, and done(i) on the
// calling thread in the order of i, each as soon as its job is finished. Without a worker to be
// had, the calling thread does the jobs itself.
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
        std::lock_guard<std::mutex> lock(mutex);
        finished[i] = true;
      }
      wake.notify_all();
    }
  };
  const size_t wanted = std::min<size_t>(std::max(1U, std::thread::hardware_concurrency()), count);
  std::vector<std::thread> workers;
  for (size_t w = 0; w < wanted; ++w) {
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
