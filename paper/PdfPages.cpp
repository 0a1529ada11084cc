#include "paper/PdfPages.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "paper/PdfDocument.h"

namespace Paper::detail {

namespace {

// Objects of every file; the pages' own follow, two a page.
constexpr int catalogObject = 1, pagesObject = 2, infoObject = 3, resourcesObject = 4, toUnicodeObject = 5;
constexpr int regularObject = 6, boldObject = regularObject + fontObjects;
constexpr int firstPageObject = boldObject + fontObjects;

// Progress is told after this many pages.
constexpr std::uint64_t pagesPerProgress = 8;
// A worker hands on its pages this many at a time.
constexpr std::size_t pagesPerBatch = 16;
// Finished bytes waiting for the writer, beyond the payment it writes: past
// this, workers ahead of it wait, so a review's memory stays bounded.
constexpr std::size_t waitingBytes = 4u << 20;

int pageObject(std::size_t page) { return firstPageObject + 2 * static_cast<int>(page); }

// What a thread keeps from one page to the next.
struct PageScratch {
  Deflater deflater;
  std::string content;
};

std::string pageObjects(const Page& page, std::size_t index, const PdfJob& job, PageScratch& scratch) {
  pageContent(page, job.font, job.height, scratch.content);
  const std::string_view deflated = scratch.deflater(scratch.content);
  PdfBytes out;
  out.bytes.reserve(deflated.size() + 256);
  const int number = pageObject(index);
  std::string dictionary = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
  appendNumber(dictionary, job.width);
  dictionary += ' ';
  appendNumber(dictionary, job.height);
  dictionary += "] /Resources 4 0 R /Contents " + std::to_string(number + 1) + " 0 R >>";
  out.object(number, dictionary);
  out.stream(number + 1, " /Filter /FlateDecode", deflated, nullptr);
  return std::move(out.bytes);
}

// The two objects of a page are its bytes' only ones: the writer numbers
// them again from the page's index.
void addPage(PdfDocument& document, std::string bytes, std::size_t index, bool& ok) {
  PdfBytes objects;
  objects.bytes = std::move(bytes);
  objects.starts.emplace_back(pageObject(index), 0);
  const std::size_t content = objects.bytes.find("endobj\n") + 7;
  objects.starts.emplace_back(pageObject(index) + 1, content);
  ok = ok && document.add(objects);
}

bool writeFixed(PdfDocument& document, const PdfJob& job) {
  PdfBytes fixed;
  Deflater deflater;
  fixed.object(resourcesObject, "<< /Font << /F1 " + std::to_string(regularObject) + " 0 R /F2 " +
                                    std::to_string(boldObject) + " 0 R >> /ProcSet [/PDF /Text] >>");
  addToUnicode(toUnicodeObject, deflater, fixed);
  addFont(*job.regular, regularObject, toUnicodeObject, job.font, deflater, fixed);
  addFont(*job.bold, boldObject, toUnicodeObject, job.font, deflater, fixed);
  return document.begin() && document.add(fixed);
}

bool writeEnd(PdfDocument& document, std::size_t pages) {
  PdfBytes end;
  std::string kids = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [";
  kids.reserve(kids.size() + pages * 10 + 8);
  for (std::size_t p = 0; p < pages; ++p) {
    kids += std::to_string(pageObject(p));
    kids += " 0 R ";
  }
  kids += "] >>";
  end.object(pagesObject, kids);
  end.object(catalogObject, "<< /Type /Catalog /Pages 2 0 R >>");
  end.object(infoObject, "<< /Title (Remittance) /Creator (Quillfen) /Producer (Quillfen) >>");
  const int last = pages == 0 ? firstPageObject - 1 : pageObject(pages - 1) + 1;
  return document.add(end) && document.finish(last, catalogObject, infoObject);
}

// Runs `work(i)` for every i below `count` on `threads` threads.
template <typename Work>
void forEach(std::size_t count, unsigned threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr error;
  std::mutex guard;
  const auto run = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      const std::lock_guard lock(guard);
      if (!error) error = std::current_exception();
      next = count;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& thread : pool) thread.join();
  if (error) std::rethrow_exception(error);
}

// Pages laid out and waiting to be drawn: a batch of one part's.
struct Batch {
  std::vector<Page> pages;
  std::size_t first = 0;  // the index of its first page among all
};

// Between the workers and the writer. A worker lays out a part, in part
// order; it hands each batch of its pages to a worker that has nothing
// else to do, or draws them itself when none waits, so one enormous
// payment still keeps every thread busy. The writer takes each part's
// batches in order as they are finished.
class Relay {
public:
  // A batch's place in its part's order, filled once drawn.
  struct Slot {
    std::vector<std::string> pages;
    bool filled = false;
  };
  struct Work {
    std::optional<std::size_t> part;  // to lay out; else `batch` to draw into `slot`
    Batch batch;
    Slot* slot = nullptr;
  };

  Relay(std::size_t parts, std::size_t window) : parts_(parts), window_(window) {}

  /// A worker's next work, drawing first; false once all is done or stopped.
  bool take(Work& work) {
    std::unique_lock lock(mutex_);
    ++idle_;
    changed_.wait(lock, [&] {
      return stopped_ || !batches_.empty() || (next_ < parts_ && next_ < current_ + window_) ||
             (next_ >= parts_ && laying_ == 0);
    });
    --idle_;
    if (stopped_) return false;
    if (!batches_.empty()) {
      work.part.reset();
      work.batch = std::move(batches_.front().first);
      work.slot = batches_.front().second;
      batches_.pop_front();
      changed_.notify_all();
      return true;
    }
    if (next_ >= parts_) return false;
    work.part = next_++;
    slots_[*work.part];
    ++laying_;
    return true;
  }

  /// The next place in `part`'s order, once the writer is at it or little
  /// waits; none once stopped.
  Slot* reserve(std::size_t part) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return stopped_ || (batches_.size() < window_ && (part == current_ || bytes_ < waitingBytes));
    });
    if (stopped_) return nullptr;
    return &slots_[part].emplace_back();
  }

  /// Passes `batch` to a worker that waits for work; false, leaving it, when none does.
  bool pass(Batch& batch, Slot* slot) {
    const std::lock_guard lock(mutex_);
    if (idle_ <= batches_.size()) return false;
    batches_.emplace_back(std::move(batch), slot);
    changed_.notify_all();
    return true;
  }

  void fill(Slot* slot, std::vector<std::string>& pages) {
    const std::lock_guard lock(mutex_);
    for (const std::string& page : pages) bytes_ += page.size();
    slot->pages.swap(pages);
    slot->filled = true;
    changed_.notify_all();
  }

  /// Every place of `part` is reserved.
  void end(std::size_t part) {
    const std::lock_guard lock(mutex_);
    ended_.push_back(part);
    --laying_;
    changed_.notify_all();
  }

  /// The writer's next pages, in order, waiting for them; false when every part is written or it stopped.
  bool next(std::vector<std::string>& pages) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_ || current_ >= parts_) return false;
      const auto at = slots_.find(current_);
      if (at != slots_.end() && !at->second.empty() && at->second.front().filled) {
        pages.swap(at->second.front().pages);
        at->second.pop_front();
        for (const std::string& page : pages) bytes_ -= page.size();
        changed_.notify_all();
        return true;
      }
      if (at != slots_.end() && at->second.empty() && isEnded(current_)) {
        slots_.erase(at);
        std::erase(ended_, current_);
        ++current_;
        changed_.notify_all();
        continue;
      }
      changed_.wait(lock);
    }
  }

  void stop(std::exception_ptr error = nullptr) {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    if (error && !error_) error_ = error;
    changed_.notify_all();
  }

  std::exception_ptr error() {
    const std::lock_guard lock(mutex_);
    return error_;
  }

private:
  bool isEnded(std::size_t part) const { return std::find(ended_.begin(), ended_.end(), part) != ended_.end(); }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t parts_;
  std::size_t window_;  // parts ahead of the writer, and batches waiting to be drawn
  std::map<std::size_t, std::deque<Slot>> slots_;  // of the parts begun and not yet written
  std::vector<std::size_t> ended_;                 // parts laid out whole, not yet written
  std::deque<std::pair<Batch, Slot*>> batches_;
  std::size_t idle_ = 0;    // workers waiting for work
  std::size_t laying_ = 0;  // parts being laid out
  std::size_t current_ = 0;  // the part the writer writes
  std::size_t next_ = 0;     // the part the next worker takes
  std::size_t bytes_ = 0;    // drawn, waiting for the writer
  bool stopped_ = false;
  std::exception_ptr error_;
};

}  // namespace

PaperResult writePdf(const Remittances& remittances, const Scope& scope, const PdfJob& job,
                     const std::function<bool(std::string_view)>& out) {
  std::vector<LayoutPart> parts = layoutParts(remittances, scope);
  const unsigned workers = parts.empty() ? 0 : job.workers;
  std::vector<std::size_t> counts(parts.size(), 0);
  forEach(parts.size(), static_cast<unsigned>(std::clamp<std::size_t>(parts.size(), 1, std::max(1u, workers))),
          [&](std::size_t i) { counts[i] = pageCount(remittances, scope, job.layout, parts[i]); });
  std::size_t total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].pagesBefore = total;
    total += counts[i];
  }
  if (parts.empty()) total = pageCount(remittances, scope, job.layout);

  PdfDocument document(out);
  bool ok = writeFixed(document, job);
  if (!ok) return PaperResult::failed;
  std::uint64_t done = 0;
  bool stopped = false;
  // Each page written, in order: told every few pages.
  const auto written = [&](std::string bytes) {
    addPage(document, std::move(bytes), done, ok);
    ++done;
    if (ok && job.progress && done % pagesPerProgress == 0 && done != total && !job.progress({done, total}))
      stopped = true;
    return ok && !stopped;
  };

  if (workers == 0) {
    std::size_t index = 0;
    PageScratch scratch;
    const auto sink = [&](Page&& page) { return written(pageObjects(page, index++, job, scratch)); };
    if (parts.empty()) layOut(remittances, scope, job.layout, total, sink);
    for (const LayoutPart& part : parts) {
      if (!ok || stopped) break;
      layOut(remittances, scope, job.layout, part, total, sink);
    }
  } else {
    Relay relay(parts.size(), 2 * std::size_t{workers});
    const auto work = [&] {
      try {
        PageScratch scratch;
        std::vector<std::string> drawn;
        const auto draw = [&](Batch& batch, Relay::Slot* slot) {
          for (std::size_t p = 0; p < batch.pages.size(); ++p)
            drawn.push_back(pageObjects(batch.pages[p], batch.first + p, job, scratch));
          relay.fill(slot, drawn);
          drawn.clear();
        };
        // Hands on the batch laid out so far; false once stopped.
        const auto handOn = [&](std::size_t part, Batch& batch) {
          Relay::Slot* slot = relay.reserve(part);
          if (slot == nullptr) return false;
          if (!relay.pass(batch, slot)) draw(batch, slot);
          batch = Batch{};
          return true;
        };
        Relay::Work next;
        while (relay.take(next)) {
          if (!next.part) {
            draw(next.batch, next.slot);
            continue;
          }
          const std::size_t part = *next.part;
          Batch batch;
          std::size_t index = parts[part].pagesBefore;
          bool going = true;
          layOut(remittances, scope, job.layout, parts[part], total, [&](Page&& page) {
            if (batch.pages.empty()) batch.first = index;
            batch.pages.push_back(std::move(page));
            ++index;
            if (batch.pages.size() >= pagesPerBatch) going = handOn(part, batch);
            return going;
          });
          if (going && !batch.pages.empty()) going = handOn(part, batch);
          relay.end(part);
          if (!going) break;
        }
      } catch (...) {
        relay.stop(std::current_exception());
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < workers; ++t) pool.emplace_back(work);
    std::vector<std::string> pages;
    while (ok && !stopped && relay.next(pages)) {
      for (std::string& page : pages)
        if (!written(std::move(page))) break;
      pages.clear();
    }
    relay.stop();
    for (std::thread& thread : pool) thread.join();
    if (const std::exception_ptr error = relay.error()) std::rethrow_exception(error);
  }
  if (!ok) return PaperResult::failed;
  if (stopped) return PaperResult::stopped;
  if (job.progress && !job.progress({done, total})) return PaperResult::stopped;
  return writeEnd(document, done) ? PaperResult::written : PaperResult::failed;
}

}  // namespace Paper::detail
