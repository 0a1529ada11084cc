// The segment reader: the index of separators and terminators built 64
// bytes at a time, the ISA's delimiters, and the decoding and trimming of
// elements.

#include "parser/read/SegmentReader.h"

#include <array>
#include <bit>      // countr_zero, popcount
#include <cstdint>
#include <cstring>  // memchr, memcpy

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parser/read/Utf8.h"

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

// The bits set in `mask`; a few shifts, since the build may not assume an
// instruction for it.
unsigned bitCount(std::uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555u;
  mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((mask * 0x0101010101010101u) >> 56);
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

void SegmentReader::restartIndex(std::size_t offset) {
  index_[0] = sentinel;
  cursor_ = 0;
  indexEnd_ = offset;
  chunkHigh_ = false;
}

void SegmentReader::fill() {
  constexpr std::size_t block = 64;
  // A block's offsets are written eight a round, unchecked: room for one
  // block past a full chunk, and the sentinel.
  index_.resize(chunkBytes + block + 1);
  const std::size_t n = bytes_.size();
  const std::size_t from = indexEnd_;
  const std::size_t to = n - from < chunkBytes ? n : from + chunkBytes;
  std::uint32_t* out = index_.data();
  std::uint64_t anyHigh = 0;
#if defined(__SSE2__)
  const __m128i separator = _mm_set1_epi8(elementSeparator_);
  const __m128i terminator = _mm_set1_epi8(segmentTerminator_);
#endif
  for (std::size_t base = from; base < to; base += block) {
    const std::size_t valid = to - base < block ? to - base : block;
    const char* p = bytes_.data() + base;
    // The last block is read from a copy: no load runs past the text.
    char padded[block] = {};
    if (valid < block) {
      std::memcpy(padded, p, valid);
      p = padded;
    }
    std::uint64_t separators = 0;
    std::uint64_t terminators = 0;
    std::uint64_t high = 0;
#if defined(__SSE2__)
    const auto bits = [](__m128i v) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))); };
    for (unsigned k = 0; k < block / 16; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      separators |= bits(_mm_cmpeq_epi8(v, separator)) << (16 * k);
      terminators |= bits(_mm_cmpeq_epi8(v, terminator)) << (16 * k);
      high |= bits(v) << (16 * k);
    }
#else
    for (std::size_t k = 0; k < block; ++k) {
      separators |= std::uint64_t{p[k] == elementSeparator_} << k;
      terminators |= std::uint64_t{p[k] == segmentTerminator_} << k;
      high |= std::uint64_t{static_cast<unsigned char>(p[k]) >= 0x80} << k;
    }
#endif
    const std::uint64_t inChunk = valid == block ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
    terminators &= inChunk;
    std::uint64_t hits = (separators | terminators) & inChunk;
    anyHigh |= high & inChunk;
    const unsigned count = bitCount(hits);
    const auto offset = static_cast<std::uint32_t>(base);
    for (unsigned k = 0; k < count; k += 8) {
      for (unsigned j = 0; j < 8; ++j) {
        // Past the last hit the entry is junk that the next block or the
        // sentinel overwrites; the shift stays below 64.
        const auto at = static_cast<unsigned>(std::countr_zero(hits));
        const auto tag = static_cast<std::uint32_t>((terminators >> (at & 63)) & 1) << 31;
        out[k + j] = (offset + at) | tag;
        hits &= hits - 1;
      }
    }
    out += count;
  }
  *out = sentinel;
  cursor_ = 0;
  indexEnd_ = to;
  chunkHigh_ = anyHigh != 0;
}

std::size_t SegmentReader::countTo(std::size_t from, std::size_t to, std::size_t& separators, bool& high) const {
  const char* data = bytes_.data();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i separator = _mm_set1_epi8(elementSeparator_);
  const __m128i terminator = _mm_set1_epi8(segmentTerminator_);
  for (; i + 16 <= to; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto separatorBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, separator)));
    const auto terminatorBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, terminator)));
    const auto highBits = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (terminatorBits != 0) {
      const auto at = static_cast<unsigned>(std::countr_zero(terminatorBits));
      const unsigned before = (1u << at) - 1;
      separators += bitCount(separatorBits & before);
      high = high || (highBits & before) != 0;
      return i + at;
    }
    separators += bitCount(separatorBits);
    high = high || highBits != 0;
  }
#endif
  for (; i < to; ++i) {
    const char c = data[i];
    if (c == segmentTerminator_) return i;
    if (c == elementSeparator_) ++separators;
    high = high || static_cast<unsigned char>(c) >= 0x80;
  }
  return to;
}

bool SegmentReader::next() {
  const std::size_t n = bytes_.size();
  const char* data = bytes_.data();
  while (position_ < limit_ && skippedBetweenSegments(data[position_])) ++position_;
  if (position_ >= limit_) return false;
  const std::size_t begin = position_;
  if (n - begin >= 3 && data[begin] == 'I' && data[begin + 1] == 'S' && data[begin + 2] == 'A') {
    takeISADelimiters();
    restartIndex(begin);
  }
  // Separators and terminators in the white space just passed over are
  // not this segment's.
  while (index_[cursor_] != sentinel && (index_[cursor_] & ~terminatorTag) < begin) ++cursor_;
  if (index_[cursor_] == sentinel && indexEnd_ < begin) restartIndex(begin);

  // A segment runs to its terminator, which must come before the limit
  // unless the limit is the text's end. A byte that is both terminator and
  // separator is a terminator.
  const std::size_t scanEnd = limit_ < n ? limit_ : n;
  starts_[0] = static_cast<std::uint32_t>(begin);
  std::size_t separators = 0;
  bool high = begin < indexEnd_ && chunkHigh_;
  std::size_t end = 0;
  for (;;) {
    const std::uint32_t entry = index_[cursor_];
    if ((entry & terminatorTag) == 0) {
      ++cursor_;
      if (separators < recorded) starts_[separators + 1] = entry + 1;
      ++separators;
      continue;
    }
    if (entry != sentinel) {
      ++cursor_;
      end = entry & ~terminatorTag;
      break;
    }
    if (indexEnd_ >= scanEnd) {
      end = scanEnd;
      break;
    }
    if (separators >= recorded) {
      // A long segment: the rest is counted straight from the text, and
      // the index starts again after it.
      end = countTo(indexEnd_, scanEnd, separators, high);
      restartIndex(end < n ? end + 1 : n);
      break;
    }
    fill();
    high = high || chunkHigh_;
  }
  if (end >= scanEnd) {
    if (scanEnd < n) {
      // Left unread; the position past the limit says so.
      position_ = limit_ + 1;
      return false;
    }
    end = n;
  }
  segmentBegin_ = begin;
  segmentEnd_ = end;
  size_ = separators + 1;
  if (separators < recorded) starts_[separators + 1] = static_cast<std::uint32_t>(end + 1);
  tailBegin_ = size_ > recorded ? starts_[recorded] : end + 1;
  highBytes_ = high && hasHighByte(bytes_.substr(begin, end - begin));
  if (!decoded_.empty()) decoded_.clear();
  if (highBytes_) {
    // ASCII entries are trimmed when read (most are never read); others are
    // decoded here, once.
    const std::size_t kept = size_ < recorded ? size_ : recorded;
    for (std::size_t k = 0; k < kept; ++k)
      finished_[k] = finish(bytes_.substr(starts_[k], starts_[k + 1] - 1 - starts_[k]));
  }
  position_ = end < n ? end + 1 : n;
  ++segmentNumber_;
  return true;
}

std::optional<std::string_view> SegmentReader::trimmedUndecoded(std::string_view raw) {
  if (!hasHighByte(raw)) return trimASCII(raw);
  if (ERAText::isValidUTF8(raw)) return ERAText::trimWhitespace(raw);
  return std::nullopt;
}

std::string_view SegmentReader::finish(std::string_view raw) const {
  if (!highBytes_) return trimASCII(raw);
  if (const auto trimmed = trimmedUndecoded(raw)) return *trimmed;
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
  if (const auto trimmed = trimmedUndecoded(raw)) return *trimmed;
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
  if (static_cast<unsigned char>(separator) < 0x80) {
    // One byte: found by a plain loop, as composites are a few bytes long.
    std::size_t from = 0;
    while (out.size() < limit) {
      std::size_t at = from;
      while (at < element.size() && element[at] != separator) ++at;
      out.push_back(element.substr(from, at - from));
      if (at == element.size()) break;
      from = at + 1;
    }
    return;
  }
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
