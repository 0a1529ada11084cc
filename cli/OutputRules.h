#pragma once

// What the command line refuses to write into, checked before any file is
// read: each rule looks at the file the output name leads to, its links
// followed, so that no name hides an input or a remittance behind it.

#include <optional>
#include <string>

#include "cli/Arguments.h"

namespace cli {

/// The message of the first rule the output breaks (a usage error, exit 2),
/// or nothing when the report may be written.
std::optional<std::string> refusal(const Options& options);

}  // namespace cli
