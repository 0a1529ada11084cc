// The workers that format the parts and the writer that takes their texts
// in order, meeting in a small window of slots: a worker starts a part only
// when its slot is free, which bounds the memory, and each side sleeps only
// after a short spin, since the other most often answers within microseconds.

#include "report/CsvParts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>  // memcpy
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>  // swap

#include "report/CsvLine.h"
#include "report/RowWalker.h"
#include "report/Thresholds.h"

namespace ERAReport::detail {
namespace {

using thresholds::workerPausesBeforeSleep;
using thresholds::writerSpinsBeforeSleep;

/// Bytes written through a pointer into room asked for in advance, never
/// zero-filled first.
class Buffer {
public:
  /// Room for `size` more bytes at the end; valid until the next call.
  char* room(std::size_t size) {
    if (capacity_ - used_ < size) {
      const std::size_t capacity = std::max(2 * capacity_, used_ + size + leastGrowth);
      auto fresh = std::make_unique_for_overwrite<char[]>(capacity);
      if (used_ != 0) std::memcpy(fresh.get(), bytes_.get(), used_);
      bytes_ = std::move(fresh);
      capacity_ = capacity;
    }
    return bytes_.get() + used_;
  }
  void clear() { used_ = 0; }
  /// Ends the bytes written into the room at `end`.
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.get()); }
  std::string_view view() const { return {bytes_.get(), used_}; }
  void swap(Buffer& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(capacity_, other.capacity_);
    std::swap(used_, other.used_);
  }

private:
  // Room grown by at least this past what is asked, so that the first lines
  // of a part do not each move its bytes.
  static constexpr std::size_t leastGrowth = std::size_t{64} << 10;

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

/// Tells the processor this thread is waiting, so a spin costs its sibling less.
inline void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

/// Formats the parts on a pool of threads and hands their texts to `emit`
/// in report order. At most a few parts per worker are held at once.
/// Each slot of the window has its own lock, which only its worker and the
/// writer take: one lock for all had the workers queue for it, and on this
/// kind of machine a thread woken from that queue costs about as much as
/// the part it formats.
class ParallelParts {
public:
  ParallelParts(const Remittances& remittances, const std::vector<Part>& parts, bool masked,
                unsigned workers, const LargeTotals& totals)
      : remittances_(remittances), parts_(parts), masked_(masked), totals_(totals), workers_(workers),
        window_(thresholds::partsInFlightPerWorker * (std::size_t{workers} + 1)), slots_(window_) {
    for (std::size_t k = 0; k < window_; ++k) slots_[k].turn.store(k, std::memory_order_relaxed);
  }

  void run(const std::function<bool(std::string_view text)>& emit) {
    std::vector<std::thread> threads;
    // One core is left to this thread: the workers spin for it.
    const unsigned starting = workers_ > 2 ? workers_ - 1 : workers_;
    threads.reserve(starting);
    for (unsigned k = 0; k < starting; ++k) {
      try {
        threads.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the threads that started do the work
      }
    }
    if (threads.empty()) {
      // No thread could start: format the parts here, in order.
      RowWalker walker(masked_, &totals_);
      Buffer text;
      for (const Part& part : parts_) {
        format(walker, part, text);
        if (!emit(text.view())) return;
      }
      return;
    }
    // Stops and joins the workers however the loop below ends.
    struct Joiner {
      ParallelParts& parts;
      std::vector<std::thread>& threads;
      ~Joiner() {
        parts.stop();
        for (std::thread& t : threads) t.join();
      }
    };
    {
      const Joiner joiner{*this, threads};
      // Swapped with each slot in turn, so the buffers circulate between
      // the workers and this thread instead of being freed and mapped again.
      Buffer text;
      for (std::size_t next = 0; next < parts_.size(); ++next) {
        Slot& slot = slots_[next % window_];
        const std::size_t ready = next + 1;
        // The workers are most often ahead, or about to be: a short wait
        // here costs less than going to sleep and being woken.
        slot.await(slot.ready, ready, writerSpinsBeforeSleep, false, slot.writerWaiting, stopped_);
        if (slot.ready.load(std::memory_order_acquire) != ready) break;  // a worker failed
        text.swap(slot.text);
        slot.handOn(slot.turn, next + window_, slot.workersWaiting, [] {});
        if (!emit(text.view())) break;
      }
    }
    if (failure_) std::rethrow_exception(failure_);
  }

private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    Buffer text;
    // Written under the lock; read without it before a thread sleeps.
    std::atomic<std::size_t> turn{0};   // the part that may fill it next
    std::atomic<std::size_t> ready{0};  // 1 + the part whose text is here
    // Threads asleep on `changed`, by side, so that each side wakes only the other.
    unsigned workersWaiting = 0;
    unsigned writerWaiting = 0;

    /// Waits until `value` is `want` or `stopped` is set: first checks it
    /// `spins` times, with a pause between checks when `pausing`, then
    /// sleeps, counted in `sleepers`.
    void await(const std::atomic<std::size_t>& value, std::size_t want, std::size_t spins, bool pausing,
               unsigned& sleepers, const std::atomic<bool>& stopped) {
      for (std::size_t spin = 0; spin < spins; ++spin) {
        if (value.load(std::memory_order_acquire) == want) return;
        if (pausing) pause();
      }
      if (value.load(std::memory_order_acquire) == want) return;
      std::unique_lock lock(mutex);
      ++sleepers;
      changed.wait(lock, [&] { return value.load(std::memory_order_relaxed) == want || stopped; });
      --sleepers;
    }
    /// Does `alongside` and stores `to` into `value` under the lock, then
    /// wakes the threads counted in `sleepers`, if any.
    template <class Alongside>
    void handOn(std::atomic<std::size_t>& value, std::size_t to, const unsigned& sleepers, Alongside alongside) {
      bool wake = false;
      {
        std::lock_guard lock(mutex);
        alongside();
        value.store(to, std::memory_order_release);
        wake = sleepers != 0;
      }
      if (wake) changed.notify_all();
    }
  };

  /// Wakes every thread that waits, for good.
  void stop() noexcept {
    stopped_.store(true);
    for (Slot& slot : slots_) {
      { std::lock_guard lock(slot.mutex); }  // a thread about to sleep sees stopped_ or is woken
      slot.changed.notify_all();
    }
  }

  void work() {
    try {
      RowWalker walker(masked_, &totals_);
      Buffer mine;
      for (;;) {
        const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= parts_.size() || stopped_) return;
        Slot& slot = slots_[index % window_];
        // A part starts only when its slot is free, which bounds the memory.
        // The writer most often frees it within microseconds.
        slot.await(slot.turn, index, workerPausesBeforeSleep, true, slot.workersWaiting, stopped_);
        if (stopped_) return;
        format(walker, parts_[index], mine);
        slot.handOn(slot.ready, index + 1, slot.writerWaiting, [&] { mine.swap(slot.text); });
      }
    } catch (...) {
      {
        std::lock_guard lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      stop();
    }
  }

  void format(RowWalker& walker, const Part& part, Buffer& text) const {
    text.clear();
    auto add = [&text](const RowView& row) {
      char* end = writeLine(text.room(lineRoom(row)), row);
      text.commit(end);
    };
    walker.walkFrom(remittances_, part.from, part.rows, add);
  }

  const Remittances& remittances_;
  const std::vector<Part>& parts_;
  const bool masked_;
  const LargeTotals& totals_;
  const unsigned workers_;
  const std::size_t window_;
  std::vector<Slot> slots_;           // by part index modulo the window
  std::atomic<std::size_t> next_{0};  // the next part a worker takes
  std::atomic<bool> stopped_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;  // read once the workers are joined
};

}  // namespace

void formatParts(const Remittances& remittances, const std::vector<Part>& parts, bool masked, unsigned workers,
                 const LargeTotals& totals, const std::function<bool(std::string_view text)>& emit) {
  ParallelParts(remittances, parts, masked, workers, totals).run(emit);
}

}  // namespace ERAReport::detail
