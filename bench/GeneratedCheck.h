#pragma once

// Checks a parse of a generated text against what the generator put in it.

#include <string>

#include "bench/Generator.h"
#include "parser/ERAParser.h"

namespace ERAGenerator {

/// Returns "" when `result` holds exactly the generated transaction sets,
/// claims, service lines, adjustments, remarks and provider adjustments, each
/// transaction set with variance 0; otherwise one sentence saying what differs.
std::string check(const Generated& generated, const ERAParser::Result& result);

}  // namespace ERAGenerator
