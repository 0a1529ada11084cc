#pragma once

// One set of threads for all the work of an intake: the files of a batch,
// the pieces of one large file's parse, the check of its bytes.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// Runs batches of numbered tasks on a fixed set of threads. A batch may be
/// started from inside a task of another: the thread that starts one works
/// on it (and on any other) until it is done, so nested batches never start
/// a thread and never wait on each other.
class WorkPool {
public:
  /// `threads` counts the caller's, so `threads - 1` are started (0 counts as 1).
  explicit WorkPool(std::size_t threads);
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  ~WorkPool();

  /// The threads that work on a batch, the caller's among them.
  std::size_t threads() const { return workers_.size() + 1; }

  /// Calls task(0) .. task(count - 1), several at once, and returns when all
  /// have returned; rethrows the first exception a task threw, once all are done.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
  struct Batch {
    const std::function<void(std::size_t)>* task;
    std::size_t count;
    std::size_t started;       // batches started before it
    std::size_t next = 0;      // the first index not yet taken
    std::size_t finished = 0;  // tasks that returned
    std::exception_ptr thrown;
  };

  // Takes a task of the newest batch with one left, when that batch was
  // started after the one numbered `after`; under the lock.
  bool take(Batch*& batch, std::size_t& index, std::size_t after);
  // Runs one task taken by `take`, then counts it, under the lock again.
  void perform(std::unique_lock<std::mutex>& lock, Batch& batch, std::size_t index);
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch*> open_;  // batches with tasks not yet taken, oldest first
  std::size_t started_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
