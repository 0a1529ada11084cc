#pragma once

// The three conversions from element texts to model values. The texts are
// already trimmed by the segment reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "parser/model/Decimal.h"
#include "parser/model/ERAError.h"

namespace ERAParser {

/// Reads a dollar amount as cents: optional sign, at most nine digits before
/// the point, at most two significant digits after it (trailing zeros are
/// allowed). Fails with malformed(segmentNumber, "Invalid dollar amount.").
std::variant<std::int64_t, ERAError> parseAmount(std::string_view text, std::int64_t segmentNumber);

/// The same rule for the parser's own loop: sets `cents` and returns true,
/// or returns false when the text is not an amount. No error is built.
bool readAmount(std::string_view text, std::int64_t& cents);

/// Reads a quantity; the empty text is absent. Fails with
/// malformed(segmentNumber, "Invalid quantity.").
std::variant<std::optional<Decimal>, ERAError> parseQuantity(std::string_view text,
                                                             std::int64_t segmentNumber);

/// Turns a real CCYYMMDD date into "CCYY-MM-DD"; anything else gives "".
std::string normalizeDate(std::string_view text);

/// The same rule without allocating: writes the ten characters to `out` and
/// returns true for a real date; returns false otherwise.
bool normalizeDate(std::string_view text, char (&out)[10]);

}  // namespace ERAParser
