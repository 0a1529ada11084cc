#include "app/Intake.h"

#include <fcntl.h>     // open, O_NONBLOCK
#include <sched.h>     // sched_getaffinity
#include <sys/stat.h>  // fstat
#include <unistd.h>    // read, close

#include <algorithm>
#include <cerrno>
#include <cstring>  // memcpy
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "app/LargePages.h"
#include "app/WorkPool.h"
#include "parser/model/ERAError.h"
#include "parser/ERAParser.h"
#include "parser/read/Utf8.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view extensionSuffix = ": unsupported file extension.";
constexpr std::string_view regularFileSuffix = ": select a regular file.";
constexpr std::string_view readFailureSuffix = ": the file could not be read.";

// From this size on a file's model has large pages of its own.
constexpr std::size_t largeText = std::size_t{2} << 20;
// The model takes at most this many bytes per byte of text.
constexpr std::size_t modelPerTextByte = 4;
// Files from this size up to largeText are read into one arena of the batch
// and draw their models from it: 200 files of 160 KB then fault in large pages, not small ones,
// and their workers no longer queue to grow their heaps.
constexpr std::size_t sharedArenaFrom = std::size_t{64} << 10;
// The address space that arena reserves at most; its files draw from their
// own blocks once it is used up.
constexpr std::size_t sharedArenaLimit = std::size_t{1} << 30;

/// The outcome of checking and reading one file: its bytes, or the message suffix.
struct FileBytes {
  TextBuffer bytes;
  std::string failure;  // ": ..." when the file cannot be used
  // The bytes lie in the batch's arena: the model must keep that arena.
  bool inShared = false;
};

// Nothing to free: the arena goes with the last model of its batch.
void leaveInArena(char*, std::size_t) noexcept {}

std::string lowerASCII(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool hasAllowedExtension(const fs::path& location) {
  std::string extension = location.extension().string();
  if (extension.empty()) return false;
  extension = lowerASCII(extension.substr(1));  // drop the leading "."
  return std::find(allowedExtensions.begin(), allowedExtensions.end(), extension) !=
         allowedExtensions.end();
}

std::string withSeparator(std::string_view message) {
  std::string suffix = ": ";
  suffix.append(message);
  return suffix;
}

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

private:
  int fd_;
};

/// Reads `size` bytes from the start of the file into `to` in parts at once
/// on the pool, so that the page faults and the copies of a large file
/// spread over the cores. False when a part failed or came short (the file
/// shrank); then nothing is known of the bytes.
bool readInParts(int file, char* to, std::size_t size, WorkPool& pool) {
  constexpr std::size_t part = std::size_t{4} << 20;
  const std::size_t parts = (size + part - 1) / part;
  std::vector<char> complete(parts, 0);
  pool.run(parts, [&](std::size_t k) {
    std::size_t at = k * part;
    const std::size_t end = std::min(size, at + part);
    while (at < end) {
      const ssize_t count = ::pread(file, to + at, end - at, static_cast<off_t>(at));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return;
      at += static_cast<std::size_t>(count);
    }
    complete[k] = 1;
  });
  return std::all_of(complete.begin(), complete.end(), [](char c) { return c != 0; });
}

/// Reads at most maximumFileSize + 1 bytes: one byte more than allowed is
/// enough to know the file is too large, without holding all of it.
FileBytes readBytes(const fs::path& location, std::optional<std::uintmax_t> knownSize, WorkPool& pool,
                    ArenaSource* shared, std::size_t sharedFrom) {
  // O_NONBLOCK so that a FIFO swapped in after the check cannot hang the worker.
  const FileDescriptor file(::open(location.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return {{}, std::string(readFailureSuffix)};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return {{}, std::string(readFailureSuffix)};
  if (!S_ISREG(info.st_mode)) return {{}, std::string(regularFileSuffix)};

  constexpr std::size_t limit = static_cast<std::size_t>(maximumFileSize) + 1;
  // Not zero-filled: every byte that counts is read into it. A file whose
  // model shares the batch's arena has its bytes there too.
  const std::size_t capacity =
      knownSize ? static_cast<std::size_t>(std::min<std::uintmax_t>(*knownSize + 1, limit)) : std::size_t{64 * 1024};
  TextBuffer bytes;
  bool inShared = false;
  if (shared && knownSize && capacity >= sharedFrom && capacity < largeText) {
    if (char* room = shared->take(capacity)) {
      bytes = TextBuffer(room, capacity, leaveInArena);
      inShared = true;
    }
  }
  if (!inShared) bytes = fileBuffer(capacity);
  std::size_t used = 0;
  constexpr std::size_t readAtOnce = std::size_t{8} << 20;
  if (knownSize && *knownSize >= readAtOnce && pool.threads() > 1 &&
      readInParts(file.get(), bytes.data(), static_cast<std::size_t>(*knownSize), pool))
    used = static_cast<std::size_t>(*knownSize);
  // Then on to the end, which is past the size read if the file grew.
  for (;;) {
    if (used == bytes.capacity()) {
      if (used >= limit) break;
      TextBuffer larger = fileBuffer(std::min(limit, bytes.capacity() * 2));
      std::memcpy(larger.data(), bytes.data(), used);
      bytes = std::move(larger);
      inShared = false;
    }
    const ssize_t count =
        ::pread(file.get(), bytes.data() + used, bytes.capacity() - used, static_cast<off_t>(used));
    if (count < 0) {
      if (errno == EINTR) continue;
      return {{}, std::string(readFailureSuffix)};
    }
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  // The file grew after its size was read, or its size was unknown.
  if (used > maximumFileSize) return {{}, withSeparator(ERAError::tooLarge().message())};
  bytes.setSize(used);
  return {std::move(bytes), {}, inShared};
}

/// Steps from the metadata query to the read; the extension is already checked.
FileBytes checkAndRead(const fs::path& location, WorkPool& pool, ArenaSource* shared, std::size_t sharedFrom) {
  std::error_code error;
  const fs::file_status status = fs::status(location, error);  // follows symlinks
  if (error) return {{}, std::string(readFailureSuffix)};
  if (!fs::is_regular_file(status)) return {{}, std::string(regularFileSuffix)};

  std::optional<std::uintmax_t> size;
  const std::uintmax_t reported = fs::file_size(location, error);
  if (!error) size = reported;  // unknown size: the read limit still applies
  if (size && *size > maximumFileSize) return {{}, withSeparator(ERAError::tooLarge().message())};
  return readBytes(location, size, pool, shared, sharedFrom);
}

/// What became of one file of a batch: its remittances, or the suffix of its message.
struct FileOutcome {
  Remittances remittances;
  std::string failure;  // ": ..." when the file failed
  // Set instead of `failure` where making a string could fail too.
  bool unreadable = false;
};

/// True when `bytes` are valid UTF-8, checked in pieces on the pool. A piece
/// starts at a byte that is not a continuation byte, so no sequence spans two.
bool isValidUTF8(std::string_view bytes, WorkPool& pool) {
  constexpr std::size_t piece = std::size_t{1} << 20;
  if (bytes.size() < 2 * piece || pool.threads() == 1) return ERAText::isValidUTF8(bytes);
  std::vector<std::size_t> starts{0};
  for (std::size_t at = piece; at < bytes.size(); at += piece) {
    std::size_t start = at;
    // Three continuation bytes at most follow a leading one; a fourth is
    // invalid wherever the cut falls.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80; ++back) --start;
    if (start > starts.back()) starts.push_back(start);
  }
  starts.push_back(bytes.size());
  std::vector<char> valid(starts.size() - 1, 0);
  pool.run(valid.size(), [&](std::size_t k) {
    valid[k] = ERAText::isValidUTF8(bytes.substr(starts[k], starts[k + 1] - starts[k])) ? 1 : 0;
  });
  return std::all_of(valid.begin(), valid.end(), [](char v) { return v != 0; });
}

/// The bytes decoded as ISO-8859-1, their buffer freed before the parse.
std::string latin1(TextBuffer bytes) { return ERAText::latin1ToUTF8(bytes.view()); }

/// Checks, reads, decodes and parses one file; safe on any thread. The bytes
/// live only inside this call, so a worker holds one file's text at a time.
/// The bytes and the model of a file below largeText from `sharedFrom` bytes
/// on come from `shared`. Throws nothing: running out of memory fails this
/// file alone.
FileOutcome intakeOne(const fs::path& location, WorkPool& pool, const std::shared_ptr<ArenaSource>& shared,
                      std::size_t sharedFrom) noexcept {
  try {
    if (!hasAllowedExtension(location)) return {{}, std::string(extensionSuffix)};
    FileBytes file = checkAndRead(location, pool, shared.get(), sharedFrom);
    if (!file.failure.empty()) return {{}, std::move(file.failure)};

    // Valid UTF-8 is used as is (a byte order mark stays; the reader skips
    // it). Every byte sequence decodes as ISO-8859-1, so the encoding
    // message is never needed here.
    // The parser takes the text over: the remittances keep it for their texts.
    ERAParser::Options threads;
    threads.threads = pool.threads();
    threads.run = [&pool](std::size_t count, const std::function<void(std::size_t)>& task) { pool.run(count, task); };
    // The model of a large file in large pages: fewer faults, fewer of its
    // threads waiting on the one lock of the address space. Smaller files
    // share the batch's pages, but the smallest, for which a first block
    // of the arena would cost more than their whole model.
    if (file.bytes.size() >= largeText)
      threads.arena = largePageArena(modelPerTextByte * file.bytes.size());
    else if (file.inShared || file.bytes.size() >= sharedFrom)
      threads.arena = shared;
    ERAParser::Result parsed = isValidUTF8(file.bytes.view(), pool)
                                   ? ERAParser::parse(std::move(file.bytes), threads)
                                   : ERAParser::parse(latin1(std::move(file.bytes)), threads);
    if (const auto* failure = std::get_if<ERAError>(&parsed)) return {{}, withSeparator(failure->message())};
    return {std::move(std::get<Remittances>(parsed)), {}};
  } catch (const ERAError& failure) {
    return {{}, withSeparator(failure.message())};
  } catch (...) {
    // Out of memory and the like: the file could not be taken in. The
    // message is made later, when this file's memory is free again.
  }
  FileOutcome outcome;
  outcome.unreadable = true;
  return outcome;
}

/// Runs intakeOne for every location on a pool of up to `workers` threads,
/// the calling one among them, which also read the pieces of a large file.
/// A thread takes the next file as soon as it is free, so a small file never
/// waits behind a large one.
std::vector<FileOutcome> intakeAll(const std::vector<fs::path>& locations, std::size_t workers) {
  std::vector<FileOutcome> outcomes(locations.size());
  WorkPool pool(workers);
  // Reserved, not touched: each page is taken as a file's bytes or its
  // model grow into it. Every model of the batch keeps the arena, so it is
  // freed with the last.
  std::shared_ptr<ArenaSource> shared;
  if (locations.size() > 1) {
    try {
      shared = largePageArena(std::min(sharedArenaLimit, locations.size() * (modelPerTextByte + 1) * largeText));
    } catch (const std::bad_alloc&) {
      // No room to reserve: each model takes its own blocks.
    }
  }
  pool.run(locations.size(), [&](std::size_t i) { outcomes[i] = intakeOne(locations[i], pool, shared, sharedArenaFrom); });
  return outcomes;
}

/// A file of a streamed batch that is read, waiting for those before it.
struct Finished {
  bool done = false;
  std::size_t count = 0;  // its remittances, before they were prepared
  std::string bytes;
  Remittances remittances;
};

/// Delivers the files of a streamed batch in list order: whichever thread
/// finishes the file next in line delivers it and each finished one after
/// it, while the other threads read on.
class InOrder {
public:
  InOrder(const IntakeStream& stream, std::size_t files) : stream_(stream), waiting_(files) {}

  /// An empty text with the room of a delivered file's bytes, if there is one.
  std::string spareBytes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    std::string bytes = std::move(spare_.back());
    spare_.pop_back();
    return bytes;
  }

  void finish(std::size_t i, Finished file) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_[i] = std::move(file);
    waiting_[i].done = true;
    if (delivering_) return;  // the thread that delivers comes to it
    delivering_ = true;
    while (next_ < waiting_.size() && waiting_[next_].done) {
      Finished next = std::move(waiting_[next_]);
      waiting_[next_] = {};
      ++next_;
      lock.unlock();
      // Only the thread that delivers counts, and the lock hands the count on.
      const std::size_t first = first_;
      first_ += next.count;
      if (next.count != 0 && !thrown_) {
        try {
          stream_.deliver(first, next.bytes, std::move(next.remittances));
        } catch (...) {
          thrown_ = std::current_exception();
        }
      }
      next.remittances = {};  // freed here, outside the lock
      next.bytes.clear();
      lock.lock();
      // Kept for a later file, so that its bytes take no fresh pages.
      if (next.bytes.capacity() != 0) {
        try {
          spare_.push_back(std::move(next.bytes));
        } catch (const std::bad_alloc&) {
          // Freed instead.
        }
      }
    }
    delivering_ = false;
  }

  /// Rethrows what a delivery threw; after the batch.
  void rethrow() const {
    if (thrown_) std::rethrow_exception(thrown_);
  }

private:
  const IntakeStream& stream_;
  std::mutex mutex_;
  std::vector<Finished> waiting_;
  std::size_t next_ = 0;   // the first file not yet delivered
  std::size_t first_ = 0;  // the remittances delivered so far
  bool delivering_ = false;
  std::exception_ptr thrown_;
  std::vector<std::string> spare_;
};

/// Arenas whose files are gone, kept for the next files of the batch: a
/// thread's next file lands on pages the last one faulted in.
class SpareArenas {
public:
  /// Room for `threads` files at once, reserved together.
  explicit SpareArenas(std::size_t threads) noexcept {
    try {
      spare_ = PageArena::several(threads, arenaSize);
    } catch (const std::bad_alloc&) {
      // Each is mapped when a file first needs it.
    }
  }

  std::shared_ptr<PageArena> take() noexcept {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        std::shared_ptr<PageArena> arena = std::move(spare_.back());
        spare_.pop_back();
        return arena;
      }
    }
    try {
      return std::make_shared<PageArena>(arenaSize);
    } catch (const std::bad_alloc&) {
      return nullptr;  // the file takes its memory from the heap
    }
  }

  /// Keeps `arena` when nothing else holds it any more.
  void giveBack(std::shared_ptr<PageArena> arena) noexcept {
    if (!arena || arena.use_count() != 1) return;
    arena->reset();
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      spare_.push_back(std::move(arena));
    } catch (const std::bad_alloc&) {
      // Not kept: the next file maps another.
    }
  }

private:
  // A file below largeText and its model.
  static constexpr std::size_t arenaSize = (modelPerTextByte + 1) * largeText;

  std::mutex mutex_;
  std::vector<std::shared_ptr<PageArena>> spare_;
};

/// intakeAll for a stream: each file that parsed is prepared on its thread
/// and delivered in order, its memory used again for a later file once it is
/// prepared. The outcomes keep only the failures.
std::vector<FileOutcome> streamAll(const std::vector<fs::path>& locations, std::size_t workers,
                                   const IntakeStream& stream) {
  std::vector<FileOutcome> outcomes(locations.size());
  InOrder inOrder(stream, locations.size());
  WorkPool pool(workers);
  SpareArenas spares(std::min(pool.threads(), locations.size()));
  pool.run(locations.size(), [&](std::size_t i) {
    std::shared_ptr<PageArena> arena = spares.take();
    FileOutcome outcome = intakeOne(locations[i], pool, arena, 0);
    Finished file;
    if (outcome.failure.empty() && !outcome.unreadable) {
      file.count = outcome.remittances.size();
      bool prepared = false;
      if (stream.prepare) {
        file.bytes = inOrder.spareBytes();
        try {
          prepared = stream.prepare(outcome.remittances, file.bytes);
        } catch (...) {
          // Kept for `deliver` instead, as if not prepared.
          file.bytes = {};
        }
      }
      if (prepared) {
        outcome.remittances = {};
      } else {
        file.bytes = {};
        file.remittances = std::move(outcome.remittances);
      }
    }
    spares.giveBack(std::move(arena));
    outcomes[i] = std::move(outcome);
    inOrder.finish(i, std::move(file));
  });
  inOrder.rethrow();
  return outcomes;
}

/// The result of a batch from its outcomes, in list order.
IntakeResult joined(std::vector<FileOutcome> outcomes, const std::vector<fs::path>& locations,
                    std::int64_t fileCount) {
  IntakeResult result;
  result.fileCount = fileCount;
  std::size_t total = 0;
  for (const FileOutcome& outcome : outcomes) total += outcome.remittances.size();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    FileOutcome& outcome = outcomes[i];
    if (outcome.failure.empty() && !outcome.unreadable) {
      // The first file's list is taken as it is: no second copy of a large one.
      if (result.transactions.empty()) {
        result.transactions = std::move(outcome.remittances);
        result.transactions.reserve(total);
      } else {
        result.transactions.insert(result.transactions.end(),
                                   std::make_move_iterator(outcome.remittances.begin()),
                                   std::make_move_iterator(outcome.remittances.end()));
      }
      outcome.remittances = {};
      ++result.fileCount;
      continue;
    }
    // The reason without the ": " that joins it to "File n".
    const std::string_view suffix = outcome.unreadable ? readFailureSuffix : std::string_view(outcome.failure);
    result.failures.push_back(FileFailure{i + 1, locations[i], std::string(suffix.substr(2))});
  }
  return result;
}

}  // namespace

std::size_t intakeWorkers() {
  // The cores this process may run on, which a pinned run limits.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
  return std::max(1U, std::thread::hardware_concurrency());
}

IntakeResult readFiles(const std::vector<std::filesystem::path>& locations, std::int64_t fileCount) {
  return readFiles(locations, fileCount, intakeWorkers());
}

IntakeResult readFiles(const std::vector<std::filesystem::path>& locations, std::int64_t fileCount,
                       std::size_t workers) {
  return joined(intakeAll(locations, std::max<std::size_t>(workers, 1)), locations, fileCount);
}

IntakeResult readFiles(const std::vector<std::filesystem::path>& locations, std::int64_t fileCount,
                       std::size_t workers, const IntakeStream& stream) {
  return joined(streamAll(locations, std::max<std::size_t>(workers, 1), stream), locations, fileCount);
}

PaymentSums sumPayment(const Remittance& remittance) {
  return PaymentSums{remittance.claimPaid(), remittance.providerAdjustment()};
}

std::string FileFailure::message() const { return "File " + std::to_string(position) + ": " + reason; }

std::string intakeStatus(const IntakeResult& result) {
  if (result.failures.empty()) return std::to_string(result.fileCount) + " file(s) loaded";
  std::string status;
  for (const FileFailure& failure : result.failures) {
    if (!status.empty()) status.push_back(' ');
    status += failure.message();
  }
  return status;
}
