#include "app/AtomicWrite.h"

#include <fcntl.h>         // open, O_EXCL, fcntl
#include <poll.h>          // poll
#include <signal.h>        // sigset_t, pthread_sigmask
#include <sys/signalfd.h>  // signalfd
#include <sys/stat.h>      // stat, fchmod
#include <unistd.h>        // write, fsync, close, unlink, getpid, pathconf, pipe2, _exit

#include <algorithm>
#include <cerrno>
#include <charconv>  // from_chars
#include <chrono>
#include <cstdint>
#include <cstdio>  // rename
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::uint64_t mixed(std::uint64_t x) {
  // splitmix64 finalizer: spreads clock and pid bits over the whole name.
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::string hex(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t i = 16; i-- > 0; value >>= 4) text[i] = digits[value & 0xF];
  return text;
}

fs::path folderOf(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

/// The start of `name` that leaves room for `extra` more bytes in a name of
/// the folder, cut before a UTF-8 sequence rather than inside it.
std::string fitted(std::string name, const fs::path& folder, std::size_t extra) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t maximum = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  const std::size_t room = maximum > extra ? maximum - extra : 0;
  if (name.size() <= room) return name;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

/// Creates a new, empty file next to `target` that no one else has opened;
/// returns its descriptor (or -1 with errno set) and sets `path`.
int createTemporary(const fs::path& target, fs::path& path) {
  const auto seed = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const auto pid = static_cast<std::uint64_t>(::getpid());
  const std::string prefix = "." + fitted(target.filename().string(), folderOf(target), 22) + ".tmp-";
  // O_EXCL makes a clash fail instead of sharing a file; then try another name.
  for (std::uint64_t attempt = 0; attempt < 32; ++attempt) {
    fs::path candidate = target;
    candidate.replace_filename(prefix + hex(mixed(seed ^ (pid << 32) ^ attempt)));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

/// Makes the rename itself survive a crash; a failure here loses nothing
/// already written, so it is not reported.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

/// What an output name leads to once its links are followed.
struct Resolved {
  enum class Kind {
    file,        // a regular file or a new name: `path`, replaced atomically
    stream,      // a terminal, pipe, FIFO or device: `path`, opened and written into
    descriptor,  // one of this process's descriptors: `descriptor`
    unusable,    // a folder, a loop of links, ...: `error` says why
  };
  Kind kind = Kind::unusable;
  fs::path path;
  int descriptor = -1;
  int error = 0;
};

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

enum class Folder { plain, ownDescriptors, otherDescriptors };

/// Tells /proc/<pid>/fd and /proc/<pid>/task/<tid>/fd (the targets of
/// /dev/fd, /proc/self/fd and /proc/thread-self/fd) from other folders.
Folder folderKind(const fs::path& canonical) {
  std::vector<std::string> parts;
  for (const fs::path& part : canonical) parts.push_back(part.string());
  const bool descriptors = (parts.size() == 4 || (parts.size() == 6 && parts[3] == "task" && allDigits(parts[4]))) &&
                           parts[0] == "/" && parts[1] == "proc" && allDigits(parts[2]) && parts.back() == "fd";
  if (!descriptors) return Folder::plain;
  return parts[2] == std::to_string(::getpid()) ? Folder::ownDescriptors : Folder::otherDescriptors;
}

Resolved resolve(const fs::path& requested) {
  Resolved result;
  if (requested.empty() || !requested.has_filename()) {
    result.error = EISDIR;
    return result;
  }
  fs::path name = requested;
  // The same bound as the system's own for links followed in one lookup.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code error;
    const fs::path folder = fs::canonical(folderOf(name), error);
    if (error) {
      result.error = error.value();
      return result;
    }
    switch (folderKind(folder)) {
      case Folder::ownDescriptors: {
        // Writing to the descriptor itself keeps its offset and its append
        // mode; opening the name anew would start at the file's first byte.
        const std::string number = name.filename().string();
        int descriptor = -1;
        if (!allDigits(number) ||
            std::from_chars(number.data(), number.data() + number.size(), descriptor).ec != std::errc() ||
            ::fcntl(descriptor, F_GETFD) < 0) {
          result.error = EBADF;
          return result;
        }
        result.kind = Resolved::Kind::descriptor;
        result.descriptor = descriptor;
        return result;
      }
      case Folder::otherDescriptors:
        result.kind = Resolved::Kind::stream;
        result.path = name;
        return result;
      case Folder::plain: break;
    }
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        result.error = errno;
        return result;
      }
      result.kind = Resolved::Kind::file;  // a new name, or what a dangling link names
      result.path = name;
      return result;
    }
    if (S_ISLNK(info.st_mode)) {
      const fs::path target = fs::read_symlink(name, error);
      if (error) {
        result.error = error.value();
        return result;
      }
      name = target.is_absolute() ? target : name.parent_path() / target;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      result.error = EISDIR;
      return result;
    }
    result.kind = S_ISREG(info.st_mode) ? Resolved::Kind::file : Resolved::Kind::stream;
    result.path = name;
    return result;
  }
  result.error = ELOOP;
  return result;
}

/// The signals that end the process here, less those it was started with
/// ignored: under nohup, or as a background job, they stay ignored.
sigset_t interruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&signals, number);
  }
  return signals;
}

/// A write past the file-size limit must fail with EFBIG like any other
/// failed write, not end the process before it can clean up.
void failWritesPastTheSizeLimit() {
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}

/// Why no file can be made beside `target`: a folder that exists but takes
/// no new file (as under /proc) says so rather than "No such file".
int creationError(int error, const fs::path& target) {
  if (error != ENOENT) return error;
  return ::access(folderOf(target).c_str(), W_OK | X_OK) != 0 && errno != ENOENT ? errno : error;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// --- Interrupts -----------------------------------------------------------------

InterruptCleanup::InterruptCleanup() {
  const sigset_t signals = interruptSignals();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &signals, &previous);
  signalled_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalled_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
    // Nothing would wait for them: they end the process as before.
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (signalled_ >= 0) ::close(signalled_);
    signalled_ = -1;
    return;
  }
  watcher_ = std::thread([this] { watch(); });
}

InterruptCleanup::~InterruptCleanup() {
  if (!watcher_.joinable()) return;
  ::close(stop_[1]);  // wakes the watcher
  watcher_.join();
  ::close(stop_[0]);
  ::close(signalled_);
}

void InterruptCleanup::watch() {
  pollfd events[2] = {{signalled_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
  for (;;) {
    if (::poll(events, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (events[1].revents != 0) return;
    signalfd_siginfo info {};
    if (::read(signalled_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    // Held to the end: no temporary is made or renamed after this point.
    mutex_.lock();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    ::_exit(128 + static_cast<int>(info.ssi_signo));
  }
}

// --- The atomic file --------------------------------------------------------------

AtomicFile::AtomicFile(const std::filesystem::path& requested, InterruptCleanup* cleanup) : cleanup_(cleanup) {
  failWritesPastTheSizeLimit();
  const Resolved resolved = resolve(requested);
  if (resolved.kind != Resolved::Kind::file) {
    // Never replace a folder, a device or a pipe.
    fail(resolved.error != 0 ? resolved.error : ENOTSUP);
    return;
  }
  target_ = resolved.path;

  struct stat existing {};
  const bool replacing = ::stat(target_.c_str(), &existing) == 0;
  {
    // Made and recorded in one step, so a signal never misses it.
    const std::unique_lock<std::mutex> lock = InterruptCleanup::hold(cleanup_);
    fd_ = createTemporary(target_, temporary_);
    if (fd_ < 0) {
      fail(creationError(errno, target_));
      return;
    }
    if (cleanup_) cleanup_->temporary_ = temporary_.string();
  }
  // Keep the permissions of the file being replaced; a new file gets 0644 less the umask.
  if (replacing && ::fchmod(fd_, existing.st_mode & 0777) != 0) {
    fail(errno);
    abandon();
  }
}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::fail(int code) {
  if (!error_ && code != 0) error_ = std::error_code(code, std::generic_category());
}

void AtomicFile::abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  const std::unique_lock<std::mutex> lock = InterruptCleanup::hold(cleanup_);
  ::unlink(temporary_.c_str());
  if (cleanup_) cleanup_->temporary_.clear();
}

bool AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) return false;
  if (!writeAll(fd_, bytes)) {
    fail(errno);
    abandon();
  }
  return ok();
}

bool AtomicFile::commit() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  // A writer that opened the temporary by name may have had it swapped for
  // another file or a link; only the file created here is renamed into place.
  struct stat opened {};
  struct stat named {};
  bool done = ::fstat(fd, &opened) == 0 && ::lstat(temporary_.c_str(), &named) == 0;
  if (!done) fail(errno);
  if (done && (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)) {
    fail(ESTALE);
    done = false;
  }
  // The data another descriptor wrote to the same file is flushed here too.
  if (done && ::fsync(fd) != 0) {
    fail(errno);
    done = false;
  }
  if (::close(fd) != 0 && done) {
    fail(errno);
    done = false;
  }
  {
    const std::unique_lock<std::mutex> lock = InterruptCleanup::hold(cleanup_);
    if (done && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
      fail(errno);
      done = false;
    }
    if (!done) ::unlink(temporary_.c_str());
    if (cleanup_) cleanup_->temporary_.clear();
  }
  if (!done) return false;
  syncFolder(folderOf(target_));
  return true;
}

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  AtomicFile file(target);
  return file.write(bytes) && file.commit();
}

bool produceFileAtomically(const std::filesystem::path& target,
                           const std::function<bool(const std::filesystem::path& temporary)>& produce,
                           std::error_code* reason) {
  AtomicFile file(target);
  const bool done = file.ok() && produce(file.temporaryPath()) && file.commit();
  if (!done && reason) *reason = file.error();
  return done;
}

std::filesystem::path replacedFile(const std::filesystem::path& output) {
  const Resolved resolved = resolve(output);
  return resolved.kind == Resolved::Kind::file ? resolved.path : fs::path();
}

bool isStream(const std::filesystem::path& output) {
  const Resolved resolved = resolve(output);
  return resolved.kind == Resolved::Kind::stream || resolved.kind == Resolved::Kind::descriptor;
}

// --- The command line's output ------------------------------------------------------

OutputFile::OutputFile() : fd_(STDOUT_FILENO) { failWritesPastTheSizeLimit(); }

OutputFile::OutputFile(const std::filesystem::path& output, InterruptCleanup* cleanup) {
  failWritesPastTheSizeLimit();
  const Resolved resolved = resolve(output);
  switch (resolved.kind) {
    case Resolved::Kind::file: file_.emplace(output, cleanup); return;
    case Resolved::Kind::descriptor: fd_ = resolved.descriptor; return;
    case Resolved::Kind::stream:
      // Appending: a file behind another process's descriptor keeps what it has.
      fd_ = ::open(resolved.path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) {
        error_ = std::error_code(errno, std::generic_category());
      } else {
        owned_ = true;
      }
      return;
    case Resolved::Kind::unusable: error_ = std::error_code(resolved.error, std::generic_category()); return;
  }
}

OutputFile::~OutputFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool OutputFile::write(std::string_view bytes) {
  if (file_) return file_->write(bytes);
  if (fd_ < 0) return false;
  if (writeAll(fd_, bytes)) return true;
  error_ = std::error_code(errno, std::generic_category());
  if (owned_) ::close(fd_);
  fd_ = -1;
  return false;
}

bool OutputFile::commit() {
  if (file_) return file_->commit();
  if (fd_ < 0) return false;
  const int fd = std::exchange(fd_, -1);
  if (owned_ && ::close(fd) != 0) {
    error_ = std::error_code(errno, std::generic_category());
    return false;
  }
  return true;
}
