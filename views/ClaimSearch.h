#pragma once

// Where Find's matches are: the first one from a row, and how many there
// are. A review may hold millions of claims, so both run in slices on
// several threads, stop when cancelled, and go to a worker of their own
// (FindWorker) that the window never waits for. Plain C++.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/ClaimRowIndex.h"
#include "parser/model/Remittance.h"
#include "views/ClaimMatch.h"

/// Returns the first row from `from` (itself included) whose claim matches,
/// going to later rows when `forward` and to earlier ones otherwise, round
/// past the end; nothing when no claim matches, `from` is no row, or
/// `cancelled` is set meanwhile.
std::optional<std::size_t> findClaim(const Remittances& transactions, const ClaimRowIndex& rows,
                                     const ClaimQuery& query, std::size_t from, bool forward,
                                     const std::atomic<bool>* cancelled = nullptr);

/// How many claims match.
struct ClaimMatches {
  std::size_t count = 0;
  std::size_t before = 0;  // of them in the rows before the one asked about

  friend bool operator==(const ClaimMatches&, const ClaimMatches&) = default;
};

/// Counts the claims that match, and those in the rows before `row`; nothing when cancelled meanwhile.
std::optional<ClaimMatches> countClaims(const Remittances& transactions, const ClaimRowIndex& rows,
                                        const ClaimQuery& query, std::size_t row,
                                        const std::atomic<bool>* cancelled = nullptr);

/// Runs one search at a time on a thread of its own: a new one cancels the
/// one before. The interface thread hands it the payments (shared, so that
/// the review copies them before it changes them while the worker reads)
/// and takes the answers when it looks; each answer gives the payments back,
/// so that they are let go on the interface thread.
class FindWorker {
public:
  struct Search {
    std::shared_ptr<const Remittances> transactions;
    ClaimRowIndex rows;
    ClaimQuery query;
    std::optional<std::size_t> from;  // find from there, then count; none: only count
    bool forward = true;
    std::size_t countAt = 0;  // the row to count the matches before, when only counting
    std::uint64_t id = 0;
  };
  struct Answer {
    enum class Kind { found, counted, cancelled };
    Kind kind = Kind::cancelled;
    std::uint64_t id = 0;
    std::optional<std::size_t> match;  // found
    ClaimMatches matches;              // counted: before the match found, else before countAt
    std::shared_ptr<const Remittances> transactions;
  };

  FindWorker() = default;
  FindWorker(const FindWorker&) = delete;
  FindWorker& operator=(const FindWorker&) = delete;
  /// Cancels the search under way and waits for the thread.
  ~FindWorker();

  /// Starts `search` once the one under way, cancelled now, has stopped.
  void start(Search search);
  /// Cancels whatever runs or waits.
  void cancel();
  /// Returns the answers given since the last call, oldest first.
  std::deque<Answer> take();
  /// True when nothing runs, nothing waits and nothing is left to take.
  bool idle();

private:
  void work();
  void answer(Answer a);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Search> waiting_;
  std::deque<Answer> answers_;
  bool running_ = false;
  bool stopping_ = false;
  std::atomic<bool> cancelled_{false};  // the running search's
  std::thread thread_;
};
