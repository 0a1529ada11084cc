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
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "app/LargePages.h"
#include "app/WorkPool.h"
#include "parser/ERAError.h"
#include "parser/ERAParser.h"
#include "parser/Text.h"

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
                    ArenaSource* shared) {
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
  if (shared && knownSize && capacity >= sharedArenaFrom && capacity < largeText) {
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
FileBytes checkAndRead(const fs::path& location, WorkPool& pool, ArenaSource* shared) {
  std::error_code error;
  const fs::file_status status = fs::status(location, error);  // follows symlinks
  if (error) return {{}, std::string(readFailureSuffix)};
  if (!fs::is_regular_file(status)) return {{}, std::string(regularFileSuffix)};

  std::optional<std::uintmax_t> size;
  const std::uintmax_t reported = fs::file_size(location, error);
  if (!error) size = reported;  // unknown size: the read limit still applies
  if (size && *size > maximumFileSize) return {{}, withSeparator(ERAError::tooLarge().message())};
  return readBytes(location, size, pool, shared);
}

/// What became of one file of a batch: its remittances, or the suffix of its message.
struct FileOutcome {
  std::vector<Remittance> remittances;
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
/// Throws nothing: running out of memory fails this file alone.
FileOutcome intakeOne(const fs::path& location, WorkPool& pool, const std::shared_ptr<ArenaSource>& shared) noexcept {
  try {
    if (!hasAllowedExtension(location)) return {{}, std::string(extensionSuffix)};
    FileBytes file = checkAndRead(location, pool, shared.get());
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
    else if (file.inShared || file.bytes.size() >= sharedArenaFrom)
      threads.arena = shared;
    ERAParser::Result parsed = isValidUTF8(file.bytes.view(), pool)
                                   ? ERAParser::parse(std::move(file.bytes), threads)
                                   : ERAParser::parse(latin1(std::move(file.bytes)), threads);
    if (const auto* failure = std::get_if<ERAError>(&parsed)) return {{}, withSeparator(failure->message())};
    return {std::move(std::get<std::vector<Remittance>>(parsed)), {}};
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
  pool.run(locations.size(), [&](std::size_t i) { outcomes[i] = intakeOne(locations[i], pool, shared); });
  return outcomes;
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
  std::vector<FileOutcome> outcomes = intakeAll(locations, std::max<std::size_t>(workers, 1));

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
    std::string message = "File ";
    message += std::to_string(i + 1);
    message += outcome.unreadable ? readFailureSuffix : std::string_view(outcome.failure);
    result.errors.push_back(std::move(message));
  }
  return result;
}

PaymentSums sumPayment(const Remittance& remittance) {
  return PaymentSums{remittance.claimPaid(), remittance.providerAdjustment()};
}

std::string intakeStatus(const IntakeResult& result) {
  if (result.errors.empty()) return std::to_string(result.fileCount) + " file(s) loaded";
  std::string status;
  for (const std::string& message : result.errors) {
    if (!status.empty()) status.push_back(' ');
    status += message;
  }
  return status;
}
