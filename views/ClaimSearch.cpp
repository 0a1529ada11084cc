#include "views/ClaimSearch.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Rows are read in chunks of this many: a cancel is seen between two, and
// the threads share the work a chunk at a time.
constexpr std::size_t chunkRows = 1 << 14;
// Fewer rows than this are read on the calling thread alone.
constexpr std::size_t rowsForThreads = 4 * chunkRows;
constexpr unsigned maximumThreads = 8;

bool isCancelled(const std::atomic<bool>* cancelled) {
  return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
}

/// Calls `visit(row)` for each matching row of [first, last), in order, or
/// backwards from last - 1; stops when it returns true, and returns whether it did.
template <class Visit>
bool visitMatches(const Remittances& transactions, const ClaimRowIndex& rows, const ClaimQuery& query,
                  std::size_t first, std::size_t last, bool backward, Visit visit) {
  if (first >= last) return false;
  ClaimPosition at = rows.at(backward ? last - 1 : first);
  std::size_t row = backward ? last - 1 : first;
  while (true) {
    const Remittance& payment = transactions[at.remittance];
    const bool all = query.paymentMatches(payment, at.remittance);
    const List<Claim>& claims = payment.claims;
    if (backward) {
      for (std::size_t claim = at.claim + 1; claim-- > 0;) {
        if ((all || query.claimMatches(claims[claim], row)) && visit(row)) return true;
        if (row == first) return false;
        --row;
      }
      // The previous payment with claims holds the row before.
      at = rows.at(row);
    } else {
      for (std::size_t claim = at.claim; claim < claims.size(); ++claim) {
        if ((all || query.claimMatches(claims[claim], row)) && visit(row)) return true;
        if (++row == last) return false;
      }
      at = rows.at(row);
    }
  }
}

unsigned threadsFor(std::size_t rows) {
  if (rows < rowsForThreads) return 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({cores, maximumThreads, rows / chunkRows}));
}

/// Runs `work()` on `threads` threads, this one among them.
void onThreads(unsigned threads, const std::function<void()>& work) {
  std::vector<std::jthread> others;
  others.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      others.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to spare: the others share its part
    }
  }
  work();
}

}  // namespace

std::optional<std::size_t> findClaim(const Remittances& transactions, const ClaimRowIndex& rows,
                                     const ClaimQuery& query, std::size_t from, bool forward,
                                     const std::atomic<bool>* cancelled) {
  const std::size_t n = rows.size();
  if (query.empty() || from >= n) return std::nullopt;
  // Step k of the search is row from + k forwards, from - k backwards,
  // round past the end. Chunks of steps are taken in order; a match ends
  // every chunk after it, so the first one found in step order is the answer.
  const std::size_t chunks = (n + chunkRows - 1) / chunkRows;
  std::atomic<std::size_t> nextChunk{0};
  std::atomic<std::size_t> best{n};  // the first step that matched, n for none
  auto work = [&] {
    for (std::size_t chunk = nextChunk++; chunk < chunks; chunk = nextChunk++) {
      const std::size_t firstStep = chunk * chunkRows;
      if (firstStep >= best.load() || isCancelled(cancelled)) return;
      const std::size_t steps = std::min(chunkRows, n - firstStep);
      // The chunk's rows: one run, or two when it goes round the end.
      struct Run {
        std::size_t first, last;
      };
      Run runs[2];
      std::size_t runCount = 0;
      if (forward) {
        const std::size_t start = (from + firstStep) % n;
        const std::size_t head = std::min(steps, n - start);
        runs[runCount++] = {start, start + head};
        if (head < steps) runs[runCount++] = {0, steps - head};
      } else {
        const std::size_t start = (from + n - firstStep % n) % n;  // the run's last row
        const std::size_t head = std::min(steps, start + 1);
        runs[runCount++] = {start + 1 - head, start + 1};
        if (head < steps) runs[runCount++] = {n - (steps - head), n};
      }
      std::optional<std::size_t> found;
      for (std::size_t r = 0; r < runCount && !found; ++r) {
        visitMatches(transactions, rows, query, runs[r].first, runs[r].last, !forward, [&](std::size_t row) {
          found = row;
          return true;
        });
      }
      if (!found) continue;
      const std::size_t step = forward ? (*found + n - from) % n : (from + n - *found) % n;
      std::size_t seen = best.load();
      while (step < seen && !best.compare_exchange_weak(seen, step)) {
      }
      return;
    }
  };
  onThreads(threadsFor(n), work);
  if (isCancelled(cancelled) || best.load() == n) return std::nullopt;
  const std::size_t step = best.load();
  return forward ? (from + step) % n : (from + n - step) % n;
}

std::optional<ClaimMatches> countClaims(const Remittances& transactions, const ClaimRowIndex& rows,
                                        const ClaimQuery& query, std::size_t row, const std::atomic<bool>* cancelled) {
  const std::size_t n = rows.size();
  if (query.empty() || n == 0) return ClaimMatches{};
  const std::size_t chunks = (n + chunkRows - 1) / chunkRows;
  std::atomic<std::size_t> nextChunk{0};
  std::atomic<std::size_t> count{0};
  std::atomic<std::size_t> before{0};
  auto work = [&] {
    std::size_t mine = 0;
    std::size_t mineBefore = 0;
    for (std::size_t chunk = nextChunk++; chunk < chunks && !isCancelled(cancelled); chunk = nextChunk++) {
      const std::size_t first = chunk * chunkRows;
      visitMatches(transactions, rows, query, first, std::min(n, first + chunkRows), false, [&](std::size_t match) {
        ++mine;
        if (match < row) ++mineBefore;
        return false;
      });
    }
    count += mine;
    before += mineBefore;
  };
  onThreads(threadsFor(n), work);
  if (isCancelled(cancelled)) return std::nullopt;
  return ClaimMatches{count.load(), before.load()};
}

FindWorker::~FindWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    cancelled_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FindWorker::start(Search search) {
  {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    // A search that waited is dropped here, on the interface thread.
    waiting_ = std::move(search);
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  }
  wake_.notify_all();
}

void FindWorker::cancel() {
  std::optional<Search> dropped;
  const std::lock_guard lock(mutex_);
  cancelled_ = true;
  dropped = std::move(waiting_);
  waiting_.reset();
}

std::deque<FindWorker::Answer> FindWorker::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(answers_, {});
}

bool FindWorker::idle() {
  const std::lock_guard lock(mutex_);
  return !running_ && !waiting_ && answers_.empty();
}

void FindWorker::answer(Answer a) {
  const std::lock_guard lock(mutex_);
  answers_.push_back(std::move(a));
}

void FindWorker::work() {
  while (true) {
    Search search;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || waiting_; });
      if (stopping_) return;
      search = std::move(*waiting_);
      waiting_.reset();
      cancelled_ = false;
      running_ = true;
    }
    Answer last;
    last.id = search.id;
    std::size_t countAt = search.countAt;
    bool stopped = false;
    if (search.from) {
      const std::optional<std::size_t> match =
          findClaim(*search.transactions, search.rows, search.query, *search.from, search.forward, &cancelled_);
      stopped = cancelled_.load();
      if (!stopped) {
        // The count that follows runs at once; the match is shown meanwhile.
        answer({Answer::Kind::found, search.id, match, {}, nullptr});
        if (match) countAt = *match;
      }
    }
    if (!stopped) {
      const std::optional<ClaimMatches> matches =
          countClaims(*search.transactions, search.rows, search.query, countAt, &cancelled_);
      if (matches) {
        last.kind = Answer::Kind::counted;
        last.matches = *matches;
      }
    }
    last.transactions = std::move(search.transactions);
    const std::lock_guard lock(mutex_);
    answers_.push_back(std::move(last));
    running_ = false;
  }
}
