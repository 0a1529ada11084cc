#pragma once

// The writer of a document in pieces: lines are formatted straight into one
// buffer, handed to the caller's write whenever it holds about a piece, so
// that a report of any size is never held whole; no string per field or
// line, no zero-filled room.

#include <algorithm>
#include <cstddef>
#include <cstring>  // memcpy
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "report/CsvLine.h"
#include "report/RowView.h"
#include "report/Thresholds.h"

namespace ERAReport::detail {

/// Formats lines into pieces of about `pieceSize` bytes and hands each to
/// `write` in order; after a failed write it writes nothing more.
class PieceWriter {
public:
  PieceWriter(const std::function<bool(std::string_view)>& write, std::size_t pieceSize)
      : write_(write), pieceSize_(std::max<std::size_t>(pieceSize, 1)),
        capacity_(pieceSize_ + thresholds::pieceSlack), buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

  void add(std::string_view bytes) {
    while (writing_ && !bytes.empty()) {
      const std::size_t count = std::min(bytes.size(), pieceSize_ - std::min(used_, pieceSize_));
      std::memcpy(buffer_.get() + used_, bytes.data(), count);
      used_ += count;
      bytes.remove_prefix(count);
      if (used_ >= pieceSize_) flush();
    }
  }

  /// Bytes formatted elsewhere: written as they are when they make a piece
  /// of their own, saving a copy.
  void addFormatted(std::string_view bytes) {
    if (bytes.size() < pieceSize_ / thresholds::partWrittenAsIsDivisor) return add(bytes);
    if (!flush() || !writing_) return;
    writing_ = write_(bytes);
  }

  void add(const RowView& row) {
    // After a failed write the walk runs on but writes nothing.
    if (!writing_) return;
    const std::size_t room = lineRoom(row);
    if (used_ + room > capacity_ && !flush()) return;
    if (room > capacity_) {
      // A line of huge texts is formatted on its own.
      std::string line;
      appendLine(line, row);
      writing_ = write_(line);
      return;
    }
    used_ = static_cast<std::size_t>(writeLine(buffer_.get() + used_, row) - buffer_.get());
    if (used_ >= pieceSize_) flush();
  }

  bool finish() { return flush(); }
  bool writing() const { return writing_; }

private:
  bool flush() {
    if (writing_ && used_ != 0) writing_ = write_(std::string_view(buffer_.get(), used_));
    used_ = 0;
    return writing_;
  }

  const std::function<bool(std::string_view)>& write_;
  std::size_t pieceSize_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool writing_ = true;
};

}  // namespace ERAReport::detail
