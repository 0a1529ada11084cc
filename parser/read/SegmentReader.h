#pragma once

// The first stage of parsing: splits one text into X12 segments and tracks
// the delimiters announced by each ISA. Internal to the parser.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/model/ERAError.h"

namespace ERAParser::detail {

/// The failure that ends a parse run; thrown inside the parser only and
/// turned into a returned ERAError at its boundary.
struct Failure {
  ERAError error;
};

/// Reads segments one at a time, forward only. Element texts are decoded
/// (invalid UTF-8 becomes U+FFFD) and trimmed; they stay valid until the
/// next call to `next` and as long as the text lives.
///
/// `next` walks an index of the separators and terminators ahead, built a
/// vector register at a time, and keeps the bounds of the segment's first
/// `recorded` entries; entries past those are counted, not stored, so a
/// segment of millions of separators costs no memory. `Cursor` walks them
/// in order.
class SegmentReader {
public:
  static constexpr std::size_t maximumTextSize = 0x1FFFFFF;  // 32 MiB - 1
  /// Entries whose bounds are kept: every fixed position a handler reads
  /// (BPR16 and ISA16 are entry 16) and a CAS of six triples.
  static constexpr std::size_t recorded = 20;
  /// Whether a byte between one segment's terminator and the next segment
  /// is passed over.
  static constexpr bool skippedBetweenSegments(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  /// Where a reader stands: the offset of the next segment's first byte
  /// (or of the text's end) and the delimiters in force there.
  struct Position {
    std::size_t offset = 0;
    char element = '*';
    char component = ':';
    char terminator = '~';
    friend bool operator==(const Position&, const Position&) = default;
  };

  /// Prepares reading `text`; throws Failure(tooLarge) for a text above
  /// maximumTextSize bytes.
  explicit SegmentReader(std::string_view text);
  /// Reads the segments of `text` that start in [start.offset, limit), with
  /// the delimiters of `start`. A segment that does not end before `limit`
  /// is not read: the reader stops with its position past `limit`.
  SegmentReader(std::string_view text, Position start, std::size_t limit);
  // The reader keeps views into the text, so it must outlive the reader.
  explicit SegmentReader(std::string&&) = delete;

  /// Reads no segment that starts at or past `limit`.
  void stopBefore(std::size_t limit) { limit_ = limit; }

  /// Moves to the next segment; returns false at the end of the text.
  /// Throws Failure(noTransactions) for "ISA" in the last three bytes.
  bool next();

  /// Entry k of the current segment (0 is the identifier, n the n-th
  /// element), or "" when it has fewer entries. Past the recorded entries
  /// this scans the segment: use a Cursor to walk them.
  std::string_view element(std::size_t k) const {
    if (k >= size_) return {};
    if (k < recorded) return recordedEntry(k);
    return scanFor(k);
  }
  std::size_t size() const { return size_; }

  /// The raw bytes of entry `first` and every later one of the current
  /// segment, separators included; empty when it has fewer. For a handler
  /// that cuts a long segment into ranges of entries and reads them apart.
  std::string_view rawEntries(std::size_t first) const;
  /// A raw entry of the current segment as `element` gives it; one with
  /// invalid UTF-8 is decoded into `scratch`. Writes nothing of the reader,
  /// so several threads may call it at once.
  std::string_view finished(std::string_view raw, std::string& scratch) const {
    return highBytes_ ? finishedDecoding(raw, scratch) : trimASCII(raw);
  }
  /// `raw`, the bytes of one element, as an element read from them is,
  /// where that needs no decoding: trimmed. Nullopt for bytes that are not
  /// UTF-8, which decode with U+FFFD: never blank, never an identifier.
  static std::optional<std::string_view> trimmedUndecoded(std::string_view raw);
  /// Bytes left to read after the current segment.
  std::size_t remaining() const { return limit_ > position_ ? limit_ - position_ : 0; }
  /// Bytes left to read from the current segment's first byte on.
  std::size_t fromSegment() const { return limit_ - segmentBegin_; }
  /// Where the next segment starts, after `next` returned false: `limit`
  /// when the last segment ended before it.
  Position position() const {
    return {position_, elementSeparator_, componentSeparator_, segmentTerminator_};
  }
  /// 1-based number of the current segment; 0 before the first.
  std::int64_t segmentNumber() const { return segmentNumber_; }

  char elementSeparator() const { return elementSeparator_; }
  /// The component separator in force after reading the current segment.
  char componentSeparator() const { return componentSeparator_; }
  char segmentTerminator() const { return segmentTerminator_; }

  /// Walks the entries of the current segment from one on, in order, with
  /// constant work per entry.
  class Cursor {
  public:
    Cursor(const SegmentReader& reader, std::size_t first);
    /// The next entry, or false past the last one.
    bool next(std::string_view& entry) {
      if (index_ >= reader_.size_) return false;
      if (index_ >= SegmentReader::recorded) return nextScanned(entry);
      entry = reader_.recordedEntry(index_++);
      return true;
    }
    /// Index of the entry the next call returns.
    std::size_t index() const { return index_; }

  private:
    bool nextScanned(std::string_view& entry);

    const SegmentReader& reader_;
    std::size_t index_;
    std::size_t position_ = 0;  // raw start of entry index_, once past the recorded ones
  };

private:
  std::string_view recordedEntry(std::size_t k) const {
    if (highBytes_) return finished_[k];
    const std::uint32_t from = starts_[k];
    return trimASCII(std::string_view(bytes_.data() + from, starts_[k + 1] - 1 - from));
  }
  // ASCII elements: the only white space to trim is tab..CR and space.
  static std::string_view trimASCII(std::string_view piece) {
    while (!piece.empty() && isTrimmed(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && isTrimmed(piece.back())) piece.remove_suffix(1);
    return piece;
  }
  static bool isTrimmed(char c) { return (c >= '\t' && c <= '\r') || c == ' '; }

  /// Indexes the next chunk of the text from indexEnd_ on.
  void fill();
  /// Starts the index afresh at `offset`, as the delimiters in force there say.
  void restartIndex(std::size_t offset);
  /// The offset of the first terminator in [from, to), or `to`; adds the
  /// separators before it to `separators` and notes a byte of 0x80 or more
  /// in `high`. For the rest of a segment past its recorded entries, which
  /// needs counts, not offsets.
  std::size_t countTo(std::size_t from, std::size_t to, std::size_t& separators, bool& high) const;

  void takeISADelimiters();
  /// finished() for a segment that holds a byte of 0x80 or more.
  std::string_view finishedDecoding(std::string_view raw, std::string& scratch) const;
  /// Trims a raw entry and, where it holds invalid UTF-8, decodes it.
  std::string_view finish(std::string_view raw) const;
  /// Raw bounds of entry k >= recorded: from tailBegin_ on.
  std::string_view scanFor(std::size_t k) const;
  /// Raw entry starting at `from`, up to the next separator or the segment's end.
  std::string_view rawFrom(std::size_t from) const;

  std::string_view bytes_;
  std::size_t position_ = 0;
  std::size_t limit_ = 0;  // no segment starts at or past it
  char elementSeparator_ = '*';
  char componentSeparator_ = ':';
  char segmentTerminator_ = '~';
  std::int64_t segmentNumber_ = 0;
  std::size_t size_ = 0;        // entries of the current segment
  std::size_t segmentBegin_ = 0;  // offset of the current segment's first byte
  std::size_t segmentEnd_ = 0;  // offset of its terminator, or of the text's end
  std::size_t tailBegin_ = 0;   // raw start of entry `recorded`, when there is one
  bool highBytes_ = false;      // the segment holds a byte of 0x80 or more
  // The index: the offsets of the separators and terminators of a chunk
  // of the text, in order, terminators tagged, ended by `sentinel`. Built
  // a vector register at a time ahead of the segments read, so the reader
  // walks offsets rather than bytes.
  static constexpr std::size_t chunkBytes = 4096;
  static constexpr std::uint32_t terminatorTag = 0x80000000u;
  static constexpr std::uint32_t sentinel = 0xFFFFFFFFu;
  std::vector<std::uint32_t> index_ = {sentinel};
  std::size_t cursor_ = 0;     // the next entry of index_ to read
  std::size_t indexEnd_ = 0;   // the chunk indexed ends before this offset
  bool chunkHigh_ = false;     // the chunk holds a byte of 0x80 or more
  // starts_[k]: the raw start of entry k, and one past the end of entry
  // k - 1, for k up to the recorded entries.
  std::array<std::uint32_t, recorded + 1> starts_{};
  std::array<std::string_view, recorded> finished_{};  // the entries, when the segment is not ASCII
  // The elements of the current segment that needed U+FFFD replacement,
  // one string each: a deque never moves them, so views into them stay valid
  // until the next segment.
  mutable std::deque<std::string> decoded_;
};

/// Splits a composite element at the component separator, read as the code
/// point of the same value (a byte of 0x80 or more stands for U+0080..U+00FF).
/// Empty components are kept; an element without the separator is one
/// component. `out` is cleared first.
/// Gives at most `limit` components, for readers that need only the first few.
void splitComponents(std::string_view element, char separator, std::vector<std::string_view>& out,
                     std::size_t limit = static_cast<std::size_t>(-1));

/// The UTF-8 encoding of the separator's code point (one or two bytes).
std::string separatorText(char separator);

}  // namespace ERAParser::detail
