#pragma once

// Byte-level text helpers shared by the segment reader, the report and intake.

#include <string>
#include <string_view>

namespace ERAText {

/// True when the bytes are well-formed UTF-8: no overlong forms, no
/// surrogates, nothing above U+10FFFF. A byte order mark is allowed.
bool isValidUTF8(std::string_view bytes);

/// Decodes bytes as ISO-8859-1 (one code point per byte) into UTF-8.
std::string latin1ToUTF8(std::string_view bytes);

/// Appends the bytes to `out` as UTF-8, replacing every maximal invalid
/// subsequence by one U+FFFD.
void appendReplacingInvalid(std::string& out, std::string_view bytes);

/// The UTF-8 text without leading and trailing white space: tab, LF, VT, FF,
/// CR, U+0085 and the Unicode space, line and paragraph separators (category
/// Z, which includes the space and U+00A0). Nothing inside is changed.
std::string_view trimWhitespace(std::string_view text);

}  // namespace ERAText
