#include "paper/PdfPages.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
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

std::string pageObjects(const Page& page, std::size_t index, const PdfJob& job, Deflater& deflater) {
  PdfBytes out;
  const int number = pageObject(index);
  std::string dictionary = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
  appendNumber(dictionary, job.width);
  dictionary += ' ';
  appendNumber(dictionary, job.height);
  dictionary += "] /Resources 4 0 R /Contents " + std::to_string(number + 1) + " 0 R >>";
  out.object(number, dictionary);
  out.stream(number + 1, "", pageContent(page, job.font, job.height), &deflater);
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

// The pages the workers finished and the writer has yet to write, by part.
class Relay {
public:
  explicit Relay(std::size_t parts) : waiting_(parts), ended_(parts, false) {}

  /// The next part for a worker, in order, once it is near the writer; none when all are taken or stopped.
  std::optional<std::size_t> take(std::size_t window) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || next_ >= waiting_.size() || next_ < current_ + window; });
    if (stopped_ || next_ >= waiting_.size()) return std::nullopt;
    return next_++;
  }

  /// Hands on a part's pages, waiting while too much waits and the writer is at another; false once stopped.
  bool hand(std::size_t part, std::vector<std::string>& pages, bool last) {
    std::size_t bytes = 0;
    for (const std::string& page : pages) bytes += page.size();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || part == current_ || bytes_ < waitingBytes; });
    if (stopped_) return false;
    auto& waiting = waiting_[part];
    for (std::string& page : pages) waiting.push_back(std::move(page));
    pages.clear();
    bytes_ += bytes;
    ended_[part] = last;
    changed_.notify_all();
    return true;
  }

  /// The writer's next pages of its part, waiting for them; false when every part is written or it stopped.
  bool next(std::vector<std::string>& pages) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_ || current_ >= waiting_.size()) return false;
      if (!waiting_[current_].empty() || ended_[current_]) break;
      changed_.wait(lock);
    }
    pages.swap(waiting_[current_]);
    for (const std::string& page : pages) bytes_ -= page.size();
    if (ended_[current_]) ++current_;
    changed_.notify_all();
    return true;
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
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> waiting_;
  std::vector<bool> ended_;
  std::size_t current_ = 0;  // the part the writer writes
  std::size_t next_ = 0;     // the part the next worker takes
  std::size_t bytes_ = 0;
  bool stopped_ = false;
  std::exception_ptr error_;
};

}  // namespace

PaperResult writePdf(const Remittances& remittances, const Scope& scope, const PdfJob& job,
                     const std::function<bool(std::string_view)>& out) {
  std::vector<LayoutPart> parts = layoutParts(remittances, scope);
  const unsigned workers = parts.size() > 1 ? std::min<unsigned>(job.workers, static_cast<unsigned>(parts.size())) : 0;
  std::vector<std::size_t> counts(parts.size(), 0);
  forEach(parts.size(), std::max(1u, workers),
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
    Deflater deflater;
    const auto sink = [&](Page&& page) { return written(pageObjects(page, index++, job, deflater)); };
    if (parts.empty()) layOut(remittances, scope, job.layout, total, sink);
    for (const LayoutPart& part : parts) {
      if (!ok || stopped) break;
      layOut(remittances, scope, job.layout, part, total, sink);
    }
  } else {
    Relay relay(parts.size());
    const auto work = [&] {
      try {
        Deflater deflater;
        while (const std::optional<std::size_t> part = relay.take(2 * std::size_t{workers})) {
          std::vector<std::string> batch;
          std::size_t index = parts[*part].pagesBefore;
          bool going = true;
          layOut(remittances, scope, job.layout, parts[*part], total, [&](Page&& page) {
            batch.push_back(pageObjects(page, index++, job, deflater));
            if (batch.size() >= pagesPerBatch) going = relay.hand(*part, batch, false);
            return going;
          });
          if (!going || !relay.hand(*part, batch, true)) break;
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
