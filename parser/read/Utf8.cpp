// UTF-8 validity, Latin-1 decoding, the replacement of invalid sequences and
// trimming of white space, byte by byte.

#include "parser/read/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ERAText {

namespace {

// The range a continuation byte must fall in. Narrow second-byte ranges
// after E0, ED, F0 and F4 are what rule out overlong forms, surrogates and
// code points above U+10FFFF.
struct ByteRange {
  unsigned char low;
  unsigned char high;
};

constexpr ByteRange continuation{0x80, 0xBF};

// For a lead byte, the number of continuation bytes it needs and the range
// of the first one; 0 when the byte cannot start a sequence.
struct LeadInfo {
  int continuations;
  ByteRange first;
};

constexpr LeadInfo leadInfo(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, continuation};
  if (lead == 0xE0) return {2, {0xA0, 0xBF}};
  if (lead == 0xED) return {2, {0x80, 0x9F}};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, continuation};
  if (lead == 0xF0) return {3, {0x90, 0xBF}};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, continuation};
  if (lead == 0xF4) return {3, {0x80, 0x8F}};
  return {0, continuation};
}

// Length of the well-formed sequence at `i`, or 0 when it is not one; in
// that case `*validPrefix` is the length of its maximal subpart (at least 1).
std::size_t sequenceAt(std::string_view bytes, std::size_t i, std::size_t* validPrefix) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return 1;
  const LeadInfo info = leadInfo(lead);
  std::size_t length = 1;
  if (info.continuations == 0) {
    *validPrefix = 1;
    return 0;
  }
  ByteRange range = info.first;
  for (int k = 0; k < info.continuations; ++k) {
    if (i + length >= bytes.size()) {
      *validPrefix = length;
      return 0;
    }
    const auto b = static_cast<unsigned char>(bytes[i + length]);
    if (b < range.low || b > range.high) {
      *validPrefix = length;
      return 0;
    }
    ++length;
    range = continuation;
  }
  return length;
}

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isAsciiTrimmed(unsigned char b) { return (b >= 0x09 && b <= 0x0D) || b == 0x20; }

// Length of the white-space character that starts `text`, or 0.
std::size_t leadingSpaceLength(std::string_view t) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  if (t.empty()) return 0;
  const unsigned char b0 = at(0);
  if (isAsciiTrimmed(b0)) return 1;
  if (t.size() >= 2 && b0 == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (t.size() < 3) return 0;
  const unsigned char b1 = at(1);
  const unsigned char b2 = at(2);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
    return 3;                                                   // U+2000..200A, 2028, 2029, 202F
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the white-space character that ends `text`, or 0. Safe on
// well-formed UTF-8 because a lead byte never occurs as a continuation.
std::size_t trailingSpaceLength(std::string_view t) {
  const std::size_t n = t.size();
  if (n == 0) return 0;
  if (isAsciiTrimmed(static_cast<unsigned char>(t[n - 1]))) return 1;
  if (n >= 2 && leadingSpaceLength(t.substr(n - 2)) == 2) return 2;
  if (n >= 3 && leadingSpaceLength(t.substr(n - 3)) == 3) return 3;
  return 0;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  std::size_t i = 0;
  std::size_t unused = 0;
  while (i < bytes.size()) {
    // Skip ASCII runs a vector register, then a word, at a time: nearly
    // every file is ASCII throughout.
#if defined(__SSE2__)
    while (i + 64 <= bytes.size()) {
      const auto* p = reinterpret_cast<const __m128i*>(bytes.data() + i);
      const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                       _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
      if (_mm_movemask_epi8(any) != 0) break;
      i += 64;
    }
#endif
    while (i + 8 <= bytes.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    const std::size_t length = sequenceAt(bytes, i, &unused);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string latin1ToUTF8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

void appendReplacingInvalid(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  std::size_t validFrom = 0;  // start of the pending run of well-formed bytes
  while (i < bytes.size()) {
    std::size_t prefix = 0;
    const std::size_t length = sequenceAt(bytes, i, &prefix);
    if (length != 0) {
      i += length;
      continue;
    }
    out.append(bytes.substr(validFrom, i - validFrom));
    out.append(replacementCharacter);
    i += prefix;
    validFrom = i;
  }
  out.append(bytes.substr(validFrom));
}

std::string_view trimWhitespace(std::string_view text) {
  while (const std::size_t k = leadingSpaceLength(text)) text.remove_prefix(k);
  while (const std::size_t k = trailingSpaceLength(text)) text.remove_suffix(k);
  return text;
}

}  // namespace ERAText
