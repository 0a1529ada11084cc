#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

/// Writes every byte to the descriptor, retrying short and interrupted
/// writes; false on any error, with errno telling why.
bool writeAll(int fd, std::string_view bytes);

/// Ends the process with 128 + the signal's number on SIGINT, SIGTERM or
/// SIGHUP, after removing the temporary file of the atomic write under way.
/// A signal ignored when this is made stays ignored.
/// Make it before any other thread starts: it blocks those signals in the
/// calling thread, so every thread started later inherits the block, and
/// waits for them on a thread of its own (nothing in a signal handler).
class InterruptCleanup {
public:
  InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
  /// Stops waiting; the signals stay blocked in the calling thread.
  ~InterruptCleanup();

private:
  friend class AtomicFile;
  void watch();
  /// The lock on what a signal removes; none without `cleanup`.
  static std::unique_lock<std::mutex> hold(InterruptCleanup* cleanup) {
    return cleanup ? std::unique_lock(cleanup->mutex_) : std::unique_lock<std::mutex>();
  }

  std::mutex mutex_;
  std::string temporary_;  // the file a signal removes; empty when none
  int signalled_ = -1;      // reads the blocked signals
  int stop_[2] = {-1, -1};  // closing the write end stops the watcher
  std::thread watcher_;
};

/// A file written whole, possibly in pieces, through a temporary file in the
/// target's folder: the target is replaced only by a successful commit(), so
/// readers see the old file or the complete new one. Without a commit the
/// temporary is removed and the target is untouched. A symbolic link, even a
/// dangling one, is written through: the file it names is replaced. A write
/// past the file-size limit fails with EFBIG (SIGXFSZ is ignored from the
/// first AtomicFile or OutputFile on, unless the process handles it).
class AtomicFile {
public:
  /// Creates the temporary next to `target`; check ok() before writing.
  /// With `cleanup`, a signal removes the temporary until it is renamed.
  explicit AtomicFile(const std::filesystem::path& target, InterruptCleanup* cleanup = nullptr);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  /// False once anything has failed; later calls then do nothing.
  bool ok() const { return fd_ >= 0; }
  /// Appends the bytes to the temporary.
  bool write(std::string_view bytes);
  /// Flushes the temporary and renames it over the target.
  bool commit();
  /// The temporary's name, for a writer that opens the file itself; commit()
  /// then renames it only while the name still leads to the file made here.
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  /// The system's reason for the first failure here; empty when none is known.
  std::error_code error() const { return error_; }

private:
  void abandon();
  void fail(int code);

  InterruptCleanup* cleanup_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::error_code error_;
  int fd_ = -1;
};

/// Writes the whole file through a temporary file in the target's folder,
/// flushed and renamed over the target. On failure the target is untouched
/// and no temporary file remains. Returns whether it succeeded.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

/// The same for a file that `produce` writes itself, by name, to the
/// temporary path it is given (a library that opens its own output). On
/// failure, its or ours, the target is untouched and the temporary removed;
/// `reason`, when given, gets the system's reason for a failure of ours.
bool produceFileAtomically(const std::filesystem::path& target,
                           const std::function<bool(const std::filesystem::path& temporary)>& produce,
                           std::error_code* reason = nullptr);

/// The file that writing `output` replaces, its links followed (it need not
/// exist yet); empty when `output` is a stream or cannot be written.
std::filesystem::path replacedFile(const std::filesystem::path& output);

/// Whether `output` is something a report is written into as it goes rather
/// than replaced: a terminal, a pipe, a FIFO, a device, or one of this
/// process's descriptors (/dev/stdout, /dev/fd/N), directly or through links.
bool isStream(const std::filesystem::path& output);

/// The command line's output. A regular file or a new name is replaced
/// atomically, as AtomicFile does; a stream (see isStream) is written
/// straight through, in order, as standard output is.
class OutputFile {
public:
  /// Standard output.
  OutputFile();
  explicit OutputFile(const std::filesystem::path& output, InterruptCleanup* cleanup = nullptr);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool ok() const { return file_ ? file_->ok() : fd_ >= 0; }
  bool write(std::string_view bytes);
  /// Renames the file into place, or closes a stream opened here.
  bool commit();
  /// The system's reason for the first failure; empty when none is known.
  std::error_code error() const { return file_ ? file_->error() : error_; }

private:
  std::optional<AtomicFile> file_;
  int fd_ = -1;
  bool owned_ = false;  // opened here, so closed here
  std::error_code error_;
};
