#include "parser/SegmentReader.h"

#include <array>
#include <bit>      // countr_zero, endian
#include <cstdint>
#include <cstring>  // memchr, memcpy

#include "parser/Text.h"

namespace ERAParser::detail {

namespace {

// The offsets, from the first byte of a fixed-length ISA, of its element
// separators after the one at offset 3. ISA16 sits at 104, the terminator at 105.
constexpr std::array<std::size_t, 15> isaSeparatorOffsets = {6,  17, 20, 31, 34, 50, 53, 69,
                                                              76, 81, 83, 89, 99, 101, 103};
constexpr std::size_t isaComponentOffset = 104;
constexpr std::size_t isaTerminatorOffset = 105;

bool isSkippedBetweenSegments(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isAsciiTrimmed(char c) { return (c >= '\t' && c <= '\r') || c == ' '; }

bool isLineBreakOrTilde(char c) { return c == '\n' || c == '\r' || c == '~'; }

bool contains(std::string_view text, char c) {
  return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

constexpr std::uint64_t highBits = 0x8080808080808080ULL;
constexpr std::uint64_t lowBits = 0x0101010101010101ULL;

// ASCII elements: the only white space to trim is tab..CR and space.
std::string_view trimASCII(std::string_view piece) {
  while (!piece.empty() && isAsciiTrimmed(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && isAsciiTrimmed(piece.back())) piece.remove_suffix(1);
  return piece;
}

// The top bit of each byte of `x` that is zero. Bits above the lowest set
// one may be wrong (borrows), so only the lowest may be relied on.
constexpr std::uint64_t zeroBytes(std::uint64_t x) { return (x - lowBits) & ~x & highBits; }

// Index of the first byte in [from, n) equal to `a` or `b`, or n. ORs every
// byte before it into `high`. Looks at eight bytes per step where the
// byte order allows, since elements are short but numerous.
std::size_t findDelimiter(const char* data, std::size_t from, std::size_t n, char a, char b, std::uint64_t& high) {
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t aa = lowBits * static_cast<unsigned char>(a);
    const std::uint64_t bb = lowBits * static_cast<unsigned char>(b);
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + i, 8);
      const std::uint64_t hits = zeroBytes(word ^ aa) | zeroBytes(word ^ bb);
      if (hits != 0) {
        const auto before = static_cast<unsigned>(std::countr_zero(hits)) / 8;
        if (before != 0) high |= word & (~std::uint64_t{0} >> (64 - 8 * before));
        return i + before;
      }
      high |= word;
    }
  }
  for (; i < n; ++i) {
    const char c = data[i];
    if (c == a || c == b) return i;
    high |= static_cast<unsigned char>(c);
  }
  return n;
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

SegmentReader::SegmentReader(std::string_view text) : bytes_(text) {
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
  elements_.reserve(32);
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
  while (position_ < n && isSkippedBetweenSegments(bytes_[position_])) ++position_;
  if (position_ == n) return false;
  if (bytes_.substr(position_, 3) == "ISA") takeISADelimiters();

  const char* const data = bytes_.data();
  const char separator = elementSeparator_;
  const char terminator = segmentTerminator_;
  elements_.clear();
  std::uint64_t high = 0;  // a byte of 0x80 or more sets a top bit here
  const std::size_t begin = position_;
  std::size_t pieceBegin = begin;
  std::size_t i = begin;
  for (;;) {
    i = findDelimiter(data, i, n, separator, terminator, high);
    elements_.push_back(bytes_.substr(pieceBegin, i - pieceBegin));
    // The terminator is tested first: it ends the segment even when it is
    // also the element separator.
    if (i == n || data[i] == terminator) break;
    pieceBegin = ++i;
  }
  position_ = i < n ? i + 1 : n;
  if (high & highBits) {
    decodeNonASCII(i - begin);
  } else {
    for (std::string_view& element : elements_) element = trimASCII(element);
  }
  ++segmentNumber_;
  return true;
}

void SegmentReader::decodeNonASCII(std::size_t segmentLength) {
  bool reserved = false;
  for (std::string_view& element : elements_) {
    if (!hasHighByte(element)) {
      element = trimASCII(element);
      continue;
    }
    if (ERAText::isValidUTF8(element)) {
      element = ERAText::trimWhitespace(element);
      continue;
    }
    if (!reserved) {
      // Replacement at most triples a byte, so this capacity holds every
      // element of the segment and no view into it is invalidated.
      decoded_.clear();
      decoded_.reserve(3 * segmentLength);
      reserved = true;
    }
    const std::size_t from = decoded_.size();
    ERAText::appendReplacingInvalid(decoded_, element);
    element = ERAText::trimWhitespace(std::string_view(decoded_).substr(from));
  }
}

std::string separatorText(char separator) {
  const auto b = static_cast<unsigned char>(separator);
  if (b < 0x80) return std::string(1, separator);
  return {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
}

void splitComponents(std::string_view element, char separator, std::vector<std::string_view>& out) {
  out.clear();
  const std::string encoded = separatorText(separator);
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = element.find(encoded, from);
    if (at == std::string_view::npos) break;
    out.push_back(element.substr(from, at - from));
    from = at + encoded.size();
  }
  out.push_back(element.substr(from));
}

}  // namespace ERAParser::detail
