#include "parser/SegmentReader.h"

#include <array>
#include <bit>      // countr_zero
#include <cstdint>
#include <cstring>  // memchr

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parser/Text.h"

namespace ERAParser::detail {

namespace {

// The offsets, from the first byte of a fixed-length ISA, of its element
// separators after the one at offset 3. ISA16 sits at 104, the terminator at 105.
constexpr std::array<std::size_t, 15> isaSeparatorOffsets = {6,  17, 20, 31, 34, 50, 53, 69,
                                                              76, 81, 83, 89, 99, 101, 103};
constexpr std::size_t isaComponentOffset = 104;
constexpr std::size_t isaTerminatorOffset = 105;

bool isLineBreakOrTilde(char c) { return c == '\n' || c == '\r' || c == '~'; }

bool contains(std::string_view text, char c) {
  return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

/// One scan of a segment: where it ends, its first separators, how many
/// there are and whether any byte is 0x80 or more.
struct SegmentScan {
  std::size_t end = 0;
  std::size_t separators = 0;
  // Offsets of the first separators; left uninitialized, only the first `separators` are read.
  std::array<std::uint32_t, SegmentReader::recorded> at;
  bool high = false;

  // Inlined into the scan loops: one store and one increment per separator.
  void separatorAt(std::size_t offset) {
    if (separators < at.size()) at[separators] = static_cast<std::uint32_t>(offset);
    ++separators;
  }
};

/// Scans from `begin` to the first terminator (or the end), taking note of
/// separators on the way. The terminator is tested first: it ends the
/// segment even when it is also the element separator.
void scanSegment(const char* data, std::size_t begin, std::size_t n, char separator, char terminator,
                 SegmentScan& scan) {
  std::size_t i = begin;
#if defined(__SSE2__)
  const __m128i separators = _mm_set1_epi8(separator);
  const __m128i terminators = _mm_set1_epi8(terminator);
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, separators), _mm_cmpeq_epi8(block, terminators))));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
    while (hits != 0) {
      const auto bit = static_cast<unsigned>(std::countr_zero(hits));
      if (data[i + bit] == terminator) {
        scan.high = scan.high || (high & ((1u << bit) - 1)) != 0;
        scan.end = i + bit;
        return;
      }
      scan.separatorAt(i + bit);
      hits &= hits - 1;
    }
    scan.high = scan.high || high != 0;
  }
#endif
  for (; i < n; ++i) {
    const char c = data[i];
    if (c == terminator) {
      scan.end = i;
      return;
    }
    if (c == separator) scan.separatorAt(i);
    scan.high = scan.high || static_cast<unsigned char>(c) >= 0x80;
  }
  scan.end = n;
}

bool hasHighByte(std::string_view text) {
  std::size_t i = 0;
  // Eight bytes per step: OR-ing a block is cheaper than testing each byte.
  for (; i + 8 <= text.size(); i += 8) {
    unsigned char any = 0;
    for (std::size_t k = 0; k < 8; ++k) any |= static_cast<unsigned char>(text[i + k]);
    if (any & 0x80) return true;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) & 0x80) return true;
  return false;
}

}  // namespace

SegmentReader::SegmentReader(std::string_view text, Position start, std::size_t limit)
    : bytes_(text),
      position_(start.offset),
      limit_(limit),
      elementSeparator_(start.element),
      componentSeparator_(start.component),
      segmentTerminator_(start.terminator) {
  if (bytes_.size() > maximumTextSize) throw Failure{ERAError::tooLarge()};
}

SegmentReader::SegmentReader(std::string_view text) : bytes_(text), limit_(text.size()) {
  if (bytes_.size() > maximumTextSize) throw Failure{ERAError::tooLarge()};
  if (bytes_.starts_with("\xEF\xBB\xBF")) position_ = 3;
  // The terminator of text outside a well-formed ISA: "~" wins over line
  // feed, which wins over carriage return.
  if (contains(bytes_, '~'))
    segmentTerminator_ = '~';
  else if (contains(bytes_, '\n'))
    segmentTerminator_ = '\n';
  else if (contains(bytes_, '\r'))
    segmentTerminator_ = '\r';
}

void SegmentReader::takeISADelimiters() {
  const std::size_t p = position_;
  if (p + 3 >= bytes_.size()) throw Failure{ERAError::noTransactions()};
  elementSeparator_ = bytes_[p + 3];
  bool fixedLayout = p + isaTerminatorOffset < bytes_.size();
  for (std::size_t k = 0; fixedLayout && k < isaSeparatorOffsets.size(); ++k)
    fixedLayout = bytes_[p + isaSeparatorOffsets[k]] == elementSeparator_;
  if (fixedLayout) {
    // Taken as they are: a fixed-length ISA states its own delimiters.
    componentSeparator_ = bytes_[p + isaComponentOffset];
    segmentTerminator_ = bytes_[p + isaTerminatorOffset];
    return;
  }
  componentSeparator_ = ':';
  segmentTerminator_ = '~';
  // A plain loop rather than three memchr calls: it stops at the nearest of
  // the three bytes, so a file of short ISA lines stays linear.
  for (std::size_t i = p; i < bytes_.size(); ++i) {
    if (isLineBreakOrTilde(bytes_[i])) {
      segmentTerminator_ = bytes_[i];
      break;
    }
  }
}

bool SegmentReader::next() {
  const std::size_t n = bytes_.size();
  while (position_ < limit_ && skippedBetweenSegments(bytes_[position_])) ++position_;
  if (position_ >= limit_) return false;
  if (bytes_.substr(position_, 3) == "ISA") takeISADelimiters();

  const std::size_t begin = position_;
  SegmentScan scan;
  // A segment runs to its terminator, which must come before the limit
  // unless the limit is the text's end.
  const std::size_t scanEnd = limit_ < n ? limit_ : n;
  scanSegment(bytes_.data(), begin, scanEnd, elementSeparator_, segmentTerminator_, scan);
  if (scan.end == scanEnd && scanEnd < n) {
    // Left unread; the position past the limit says so.
    position_ = limit_ + 1;
    return false;
  }
  segmentBegin_ = begin;
  segmentEnd_ = scan.end;
  size_ = scan.separators + 1;
  highBytes_ = scan.high;
  decoded_.clear();
  const std::size_t kept = size_ < recorded ? size_ : recorded;
  std::size_t from = begin;
  for (std::size_t k = 0; k < kept; ++k) {
    const std::size_t to = k < scan.separators ? scan.at[k] : segmentEnd_;
    // ASCII entries are trimmed when read (most are never read); others are
    // decoded here, once.
    const std::string_view raw = bytes_.substr(from, to - from);
    entries_[k] = highBytes_ ? finish(raw) : raw;
    from = to + 1;
  }
  tailBegin_ = from;
  position_ = segmentEnd_ < n ? segmentEnd_ + 1 : n;
  ++segmentNumber_;
  return true;
}

std::string_view SegmentReader::finish(std::string_view raw) const {
  if (!highBytes_ || !hasHighByte(raw)) return trimASCII(raw);
  if (ERAText::isValidUTF8(raw)) return ERAText::trimWhitespace(raw);
  std::string& decoded = decoded_.emplace_back();
  ERAText::appendReplacingInvalid(decoded, raw);
  return ERAText::trimWhitespace(decoded);
}

std::string_view SegmentReader::rawEntries(std::size_t first) const {
  if (first >= size_) return {};
  std::size_t from = segmentBegin_;
  for (std::size_t entry = 0; entry < first; ++entry) from += rawFrom(from).size() + 1;
  return bytes_.substr(from, segmentEnd_ - from);
}

std::string_view SegmentReader::finishedDecoding(std::string_view raw, std::string& scratch) const {
  if (!hasHighByte(raw)) return trimASCII(raw);
  if (ERAText::isValidUTF8(raw)) return ERAText::trimWhitespace(raw);
  scratch.clear();
  ERAText::appendReplacingInvalid(scratch, raw);
  return ERAText::trimWhitespace(scratch);
}

std::string_view SegmentReader::rawFrom(std::size_t from) const {
  const char* data = bytes_.data();
  const void* hit = std::memchr(data + from, elementSeparator_, segmentEnd_ - from);
  const std::size_t to = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : segmentEnd_;
  return bytes_.substr(from, to - from);
}

std::string_view SegmentReader::scanFor(std::size_t k) const {
  std::size_t from = tailBegin_;
  for (std::size_t entry = recorded; entry < k; ++entry) from += rawFrom(from).size() + 1;
  return finish(rawFrom(from));
}

SegmentReader::Cursor::Cursor(const SegmentReader& reader, std::size_t first) : reader_(reader), index_(first) {
  position_ = reader_.tailBegin_;
  for (std::size_t entry = SegmentReader::recorded; entry < index_ && entry < reader_.size_; ++entry)
    position_ += reader_.rawFrom(position_).size() + 1;
}

bool SegmentReader::Cursor::nextScanned(std::string_view& entry) {
  const std::string_view raw = reader_.rawFrom(position_);
  position_ += raw.size() + 1;
  ++index_;
  entry = reader_.finish(raw);
  return true;
}

std::string separatorText(char separator) {
  const auto b = static_cast<unsigned char>(separator);
  if (b < 0x80) return std::string(1, separator);
  return {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
}

void splitComponents(std::string_view element, char separator, std::vector<std::string_view>& out,
                     std::size_t limit) {
  out.clear();
  const std::string encoded = separatorText(separator);
  std::size_t from = 0;
  while (out.size() < limit) {
    const std::size_t at = element.find(encoded, from);
    if (at == std::string_view::npos) {
      out.push_back(element.substr(from));
      break;
    }
    out.push_back(element.substr(from, at - from));
    from = at + encoded.size();
  }
}

}  // namespace ERAParser::detail
