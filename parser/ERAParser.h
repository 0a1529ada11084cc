#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parser/ERAError.h"
#include "parser/Remittance.h"

namespace ERAParser {

/// Every complete 835 transaction of a text, in file order, or the first failure.
using Result = std::variant<std::vector<Remittance>, ERAError>;

/// Parses the decoded text of one file (UTF-8; invalid sequences inside an
/// element become U+FFFD).
///
/// Returns every 835 transaction set as a `Remittance` (at least one), or the
/// first failure as an `ERAError`: `malformed` names the segment by its
/// 1-based number, `tooLarge` for a text of 32 MiB or more, `noTransactions`
/// when no 835 transaction set is complete. A file parses as a whole or fails
/// as a whole. Pure: keeps no global state, safe on any thread, throws
/// nothing but std::bad_alloc.
Result parse(std::string_view text);

/// The same, taking the text over: the remittances keep it as the store of
/// their texts, so no copy is made.
Result parse(std::string&& text);

inline Result parse(const char* text) { return parse(std::string_view(text)); }

}  // namespace ERAParser
