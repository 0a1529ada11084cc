/*
 * Collects written bytes in a buffer and passes them to a file descriptor, keeping the system's
 * error when opening, writing or closing fails. After a failure, writeData refuses further data.
 * finish() must be called to send the last buffered bytes, as the destructor only closes the
 * descriptor.
 */
#include "paper/PdfFile.h"

#include <fcntl.h>   // open
#include <unistd.h>  // write, close

#include <cerrno>
#include <cstring>

namespace Paper {

namespace {

// Writes go out in pieces of this size, not one system call per PDF object.
constexpr std::size_t bufferSize = 256 * 1024;

}  // namespace

PdfFile::PdfFile(const std::filesystem::path& file) {
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    reason_ = std::error_code(errno, std::generic_category());
    return;
  }
  buffer_.reserve(bufferSize);
  QIODevice::open(QIODevice::WriteOnly);
}

PdfFile::~PdfFile() {
  if (fd_ >= 0) ::close(fd_);
}

qint64 PdfFile::readData(char*, qint64) { return -1; }

qint64 PdfFile::writeData(const char* data, qint64 size) {
  if (reason_ || size < 0) return -1;
  const auto bytes = static_cast<std::size_t>(size);
  if (buffer_.size() + bytes > bufferSize && !flushBuffer()) return -1;
  if (bytes >= bufferSize) {
    // Nothing is lost by assign: a piece this large has already made the check above flush any
    // bytes still held.
    buffer_.assign(data, data + bytes);
    if (!flushBuffer()) return -1;
  } else {
    buffer_.insert(buffer_.end(), data, data + bytes);
  }
  return size;
}

bool PdfFile::flushBuffer() {
  const char* at = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    const ssize_t wrote = ::write(fd_, at, left);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      reason_ = std::error_code(errno, std::generic_category());
      return false;
    }
    at += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  buffer_.clear();
  return true;
}

bool PdfFile::finish() {
  if (fd_ < 0) return false;
  const bool flushed = !reason_ && flushBuffer();
  QIODevice::close();
  const int closed = ::close(fd_);
  // Keeps the destructor from closing the descriptor a second time.
  fd_ = -1;
  if (flushed && closed != 0 && errno != EINTR) reason_ = std::error_code(errno, std::generic_category());
  return flushed && !reason_;
}

}  // namespace Paper
