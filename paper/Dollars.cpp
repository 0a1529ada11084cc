// The small texts the block makers share.

#include "paper/Blocks.h"

#include "report/Money.h"

namespace Paper::detail {

std::string dollars(std::int64_t cents) { return '$' + ERAReport::money(cents); }

}  // namespace Paper::detail
