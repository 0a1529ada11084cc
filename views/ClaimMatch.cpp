/*
 * Turns a search text into one folded needle and tests claims and payments for it by substring.
 * The ClaimQuery constructor trims the text, reads it as an amount if it can, and fills either the
 * ASCII needle or the code point needle. isIn then picks asciiIn, which compares bytes, or
 * foldedIn, which decodes the field as it goes. paymentMatches and claimMatches choose which
 * fields or labels reach isIn, depending on masking. Their const methods change nothing in the
 * query, so threads can share one.
 */
#include "views/ClaimMatch.h"

#include <charconv>

#include "parser/read/Utf8.h"

namespace {

constexpr std::string_view claimLabel = "Claim ";
constexpr std::string_view paymentLabel = "Payment ";
constexpr std::string_view hiddenLabel = "Hidden";

unsigned char asciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Simple case folding of the letters names are written in: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic; any other character is its own fold.
char32_t folded(char32_t c) {
  if (c < 0x80) return asciiLower(static_cast<unsigned char>(c));
  // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x178) return 0xFF;  // Ÿ
    // İ, ı, ĸ, ŉ and ſ have no simple fold of their own kind.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // Capitals are odd from Ĺ to Ň and from Ź to Ž, even elsewhere.
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Capital and small letter are neighbours, so only the capital moves up by one: 0x100 is even
    // outside the odd ranges and gives 0x101, 0x139 is odd inside one and gives 0x13A, and 0x101
    // stays.
    return (c % 2 == 1) == oddCapitals ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// Reads the code point at `p` and moves past it. The model's texts are valid
// UTF-8; a byte that starts no sequence is read as itself, all the same.
char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end) {
  // Needs `p` before `end`. At least this byte is consumed whatever follows, so callers' loops
  // always advance.
  const unsigned char lead = *p++;
  int more = 0;
  char32_t c = lead;
  if (lead >= 0xF0 && lead < 0xF8) {
    more = 3;
    c = lead & 0x07u;
  } else if (lead >= 0xE0) {
    more = 2;
    c = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    more = 1;
    c = lead & 0x1Fu;
  } else {
    return lead;
  }
  if (end - p < more) return lead;
  for (int k = 0; k < more; ++k) {
    // `p` has moved past the lead byte only, so the bytes after a broken sequence are read again
    // on their own.
    if ((p[k] & 0xC0u) != 0x80u) return lead;
    c = (c << 6) | (p[k] & 0x3Fu);
  }
  p += more;
  return c;
}

// `needle` is folded ASCII: bytes of other characters never equal one of it.
bool asciiIn(std::string_view needle, std::string_view field) {
  const std::size_t m = needle.size();
  // Keeps `last` below from pointing before the field. The needle must not be empty, since its
  // first byte is read next; isIn sees to that.
  if (m > field.size()) return false;
  const auto first = static_cast<unsigned char>(needle[0]);
  const unsigned char firstCapital = first >= 'a' && first <= 'z' ? static_cast<unsigned char>(first - 32) : first;
  const char* p = field.data();
  const char* const last = p + (field.size() - m);
  for (; p <= last; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c != first && c != firstCapital) continue;
    std::size_t k = 1;
    while (k < m && asciiLower(static_cast<unsigned char>(p[k])) == static_cast<unsigned char>(needle[k])) ++k;
    if (k == m) return true;
  }
  return false;
}

bool foldedIn(const std::vector<char32_t>& needle, std::string_view field) {
  const auto* start = reinterpret_cast<const unsigned char*>(field.data());
  const auto* const end = start + field.size();
  while (start != end) {
    const unsigned char* p = start;
    std::size_t k = 0;
    while (k < needle.size() && p != end && folded(nextCodePoint(p, end)) == needle[k]) ++k;
    if (k == needle.size()) return true;
    // Steps by a whole code point, so no comparison starts in the middle of a character.
    nextCodePoint(start, end);
  }
  return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int64_t> amountInCents(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  bool dollar = false;
  // Two passes take at most one "-" and one "$" in either order; a second "-" stays unread and
  // fails the digit check.
  for (int k = 0; k < 2 && i < text.size(); ++k) {
    if (text[i] == '-' && !negative) {
      negative = true;
      ++i;
    } else if (text[i] == '$' && !dollar) {
      dollar = true;
      ++i;
    }
  }
  // Sixteen digits of units, times 100, stay well inside 64 bits.
  constexpr std::size_t maximumDigits = 16;
  std::int64_t units = 0;
  const std::size_t digitsStart = i;
  while (i < text.size() && isDigit(text[i]) && i - digitsStart < maximumDigits) units = units * 10 + (text[i++] - '0');
  if (i == digitsStart) return std::nullopt;
  std::int64_t cents = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t decimals = i;
    while (i < text.size() && isDigit(text[i]) && i - decimals < 2) cents = cents * 10 + (text[i++] - '0');
    if (i == decimals) return std::nullopt;
    // A single decimal means tenths: "180.5" has 5 here, which becomes 50 and gives 18050.
    if (i - decimals == 1) cents *= 10;
  }
  // Anything left over rejects the text, such as a third decimal, a seventeenth digit or the comma
  // of "1,800".
  if (i != text.size()) return std::nullopt;
  const std::int64_t amount = units * 100 + cents;
  return negative ? -amount : amount;
}

ClaimQuery::ClaimQuery(std::string_view text, bool masked) : masked_(masked) {
  const std::string_view trimmed = ERAText::trimWhitespace(text);
  if (trimmed.empty()) return;
  cents_ = amountInCents(trimmed);
  bool ascii = true;
  for (const char c : trimmed) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    ascii_.reserve(trimmed.size());
    for (const char c : trimmed) ascii_.push_back(static_cast<char>(asciiLower(static_cast<unsigned char>(c))));
  } else {
    const auto* p = reinterpret_cast<const unsigned char*>(trimmed.data());
    const auto* const end = p + trimmed.size();
    while (p != end) folded_.push_back(folded(nextCodePoint(p, end)));
  }
  // Must come after the needle is filled, because isIn reads it. The label is the same for every
  // claim, so one test here serves them all.
  hiddenMatches_ = isIn(hiddenLabel);
}

bool ClaimQuery::isIn(std::string_view field) const {
  if (!ascii_.empty()) return asciiIn(ascii_, field);
  return !folded_.empty() && foldedIn(folded_, field);
}

bool ClaimQuery::numberedLabelMatches(std::string_view label, std::size_t number) const {
  // The longest label passed has 8 characters and a 64-bit number at most 20 digits, so 32 bytes
  // suffice.
  char text[32];
  label.copy(text, label.size());
  char* const digits = text + label.size();
  const auto written = std::to_chars(digits, text + sizeof text, number);
  // The match is by substring, so "claim 1" finds "Claim 1" and also "Claim 10". to_chars writes
  // no terminator, hence the explicit length.
  return isIn(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
}

bool ClaimQuery::paymentMatches(const Remittance& payment, std::size_t position) const {
  if (empty()) return false;
  if (masked_) return numberedLabelMatches(paymentLabel, position + 1);
  return isIn(payment.trace);
}

bool ClaimQuery::claimMatches(const Claim& claim, std::size_t row) const {
  if (empty()) return false;
  // Amounts are compared before the masking choice, so they count in both modes. Equality is
  // exact, sign included: "180" equals 18000 cents but not 18050.
  if (cents_) {
    const std::optional<std::int64_t>& share = claim.patientResponsibility();
    if (claim.billed == *cents_ || claim.paid == *cents_ || (share && *share == *cents_)) return true;
  }
  if (masked_) return hiddenMatches_ || numberedLabelMatches(claimLabel, row + 1);
  return isIn(claim.control) || isIn(claim.payerControl()) || isIn(claim.patient()) || isIn(claim.memberID()) ||
         isIn(claim.subscriber()) || isIn(claim.subscriberID()) || isIn(claim.policyID());
}

std::string findCountText(std::size_t count, std::optional<std::size_t> position) {
  if (count == 0) return "No claim matches";
  const std::string claims = count == 1 ? " claim" : " claims";
  if (!position) return std::to_string(count) + claims;
  // `position` is printed as given, so it must already count from 1.
  return std::to_string(*position) + " of " + std::to_string(count) + claims;
}
