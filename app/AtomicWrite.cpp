#include "app/AtomicWrite.h"

#include <fcntl.h>     // open, O_EXCL
#include <sys/stat.h>  // stat, fchmod
#include <unistd.h>    // write, fsync, close, unlink, getpid

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>  // rename
#include <string>
#include <system_error>
#include <utility>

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

/// Creates a new, empty file next to `target` that no one else has opened;
/// returns its descriptor (or -1) and sets `path`.
int createTemporary(const fs::path& target, fs::path& path) {
  const auto seed = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const auto pid = static_cast<std::uint64_t>(::getpid());
  // O_EXCL makes a clash fail instead of sharing a file; then try another name.
  for (std::uint64_t attempt = 0; attempt < 32; ++attempt) {
    fs::path candidate = target;
    candidate.replace_filename("." + target.filename().string() + ".tmp-" +
                               hex(mixed(seed ^ (pid << 32) ^ attempt)));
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

AtomicFile::AtomicFile(const std::filesystem::path& requested) {
  if (requested.empty() || !requested.has_filename()) return;

  // Write through a symbolic link rather than replacing the link itself.
  std::error_code error;
  target_ = requested;
  if (fs::is_symlink(fs::symlink_status(requested, error))) {
    const fs::path resolved = fs::canonical(requested, error);
    if (error) return;
    target_ = resolved;
  }

  struct stat existing {};
  const bool replacing = ::stat(target_.c_str(), &existing) == 0;
  if (replacing && !S_ISREG(existing.st_mode)) return;  // never replace a folder or device

  fd_ = createTemporary(target_, temporary_);
  if (fd_ < 0) return;
  // Keep the permissions of the file being replaced; a new file gets 0644 less the umask.
  if (replacing && ::fchmod(fd_, existing.st_mode & 0777) != 0) abandon();
}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
  fd_ = -1;
}

bool AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) return false;
  if (!writeAll(fd_, bytes)) abandon();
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
  bool done = ::fstat(fd, &opened) == 0 && ::lstat(temporary_.c_str(), &named) == 0 &&
              opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
  // The data another descriptor wrote to the same file is flushed here too.
  done = done && ::fsync(fd) == 0;
  done = (::close(fd) == 0) && done;
  done = done && std::rename(temporary_.c_str(), target_.c_str()) == 0;
  if (!done) {
    ::unlink(temporary_.c_str());
    return false;
  }
  fs::path folder = target_.parent_path();
  syncFolder(folder.empty() ? fs::path(".") : folder);
  return true;
}

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  AtomicFile file(target);
  return file.write(bytes) && file.commit();
}

bool produceFileAtomically(const std::filesystem::path& target,
                           const std::function<bool(const std::filesystem::path& temporary)>& produce) {
  AtomicFile file(target);
  return file.ok() && produce(file.temporaryPath()) && file.commit();
}
