// Money text as a string; the digits are written by formatMoney (Money.h).

#include "report/Money.h"

namespace ERAReport {

std::string money(std::int64_t cents) {
  char buffer[detail::moneyBufferSize];
  char* end = buffer + detail::moneyBufferSize;
  const char* begin = detail::formatMoney(cents, end);
  return std::string(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace ERAReport
