#include "app/WorkPool.h"

#include <algorithm>

WorkPool::WorkPool(std::size_t threads) {
  const std::size_t wanted = std::max<std::size_t>(threads, 1) - 1;
  try {
    workers_.reserve(wanted);
    while (workers_.size() < wanted) workers_.emplace_back([this] { work(); });
  } catch (...) {
    // No more threads to be had: the ones started and the caller do the work.
  }
}

WorkPool::~WorkPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool WorkPool::take(Batch*& batch, std::size_t& index, std::size_t after) {
  if (open_.empty() || open_.back()->started < after) return false;
  // The newest first: it was started inside a task of an older one, which
  // cannot finish before it.
  batch = open_.back();
  index = batch->next++;
  if (batch->next == batch->count) open_.pop_back();
  return true;
}

void WorkPool::perform(std::unique_lock<std::mutex>& lock, Batch& batch, std::size_t index) {
  lock.unlock();
  std::exception_ptr thrown;
  try {
    (*batch.task)(index);
  } catch (...) {
    thrown = std::current_exception();
  }
  lock.lock();
  if (thrown && !batch.thrown) batch.thrown = thrown;
  if (++batch.finished == batch.count) changed_.notify_all();
}

void WorkPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Batch* batch = nullptr;
    std::size_t index = 0;
    if (take(batch, index, 0)) {
      perform(lock, *batch, index);
      continue;
    }
    if (stopping_) return;
    changed_.wait(lock);
  }
}

void WorkPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  Batch mine{&task, count, started_++, 0, 0, nullptr};
  open_.push_back(&mine);
  if (count > 1) changed_.notify_all();
  while (mine.finished < mine.count) {
    Batch* batch = nullptr;
    std::size_t index = 0;
    // Ours first; then one started inside our tasks, which ours wait for.
    // An older batch is not taken: its task could hold ours up.
    if (mine.next < mine.count) {
      batch = &mine;
      index = mine.next++;
      if (mine.next == mine.count) open_.erase(std::find(open_.begin(), open_.end(), &mine));
      perform(lock, *batch, index);
    } else if (take(batch, index, mine.started + 1)) {
      perform(lock, *batch, index);
    } else {
      changed_.wait(lock);
    }
  }
  if (mine.thrown) std::rethrow_exception(mine.thrown);
}
