#pragma once

// The first stage of parsing: splits one text into X12 segments and tracks
// the delimiters announced by each ISA. Internal to the parser.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ERAError.h"

namespace ERAParser::detail {

/// The failure that ends a parse run; thrown inside the parser only and
/// turned into a returned ERAError at its boundary.
struct Failure {
  ERAError error;
};

/// Reads segments one at a time, forward only. Element texts are decoded
/// (invalid UTF-8 becomes U+FFFD) and trimmed; they stay valid until the
/// next call to `next` and as long as the text lives.
class SegmentReader {
public:
  static constexpr std::size_t maximumTextSize = 0x1FFFFFF;  // 32 MiB - 1

  /// Prepares reading `text`; throws Failure(tooLarge) for a text above
  /// maximumTextSize bytes.
  explicit SegmentReader(std::string_view text);
  // The reader keeps views into the text, so it must outlive the reader.
  explicit SegmentReader(std::string&&) = delete;

  /// Moves to the next segment; returns false at the end of the text.
  /// Throws Failure(noTransactions) for "ISA" in the last three bytes.
  bool next();

  /// The current segment: entry 0 is the identifier, entry n the n-th element.
  std::span<const std::string_view> elements() const { return elements_; }
  /// Entry k of the current segment, or "" when it has fewer entries.
  std::string_view element(std::size_t k) const {
    return k < elements_.size() ? elements_[k] : std::string_view{};
  }
  std::size_t size() const { return elements_.size(); }
  /// 1-based number of the current segment; 0 before the first.
  std::int64_t segmentNumber() const { return segmentNumber_; }

  char elementSeparator() const { return elementSeparator_; }
  /// The component separator in force after reading the current segment.
  char componentSeparator() const { return componentSeparator_; }
  char segmentTerminator() const { return segmentTerminator_; }

private:
  void takeISADelimiters();
  void decodeNonASCII(std::size_t segmentLength);

  std::string_view bytes_;
  std::size_t position_ = 0;
  char elementSeparator_ = '*';
  char componentSeparator_ = ':';
  char segmentTerminator_ = '~';
  std::int64_t segmentNumber_ = 0;
  std::vector<std::string_view> elements_;
  // Holds the elements of the current segment that needed U+FFFD
  // replacement; reserved once per such segment so views into it stay valid.
  std::string decoded_;
};

/// Splits a composite element at the component separator, read as the code
/// point of the same value (a byte of 0x80 or more stands for U+0080..U+00FF).
/// Empty components are kept; an element without the separator is one
/// component. `out` is cleared first.
void splitComponents(std::string_view element, char separator, std::vector<std::string_view>& out);

/// The UTF-8 encoding of the separator's code point (one or two bytes).
std::string separatorText(char separator);

}  // namespace ERAParser::detail
