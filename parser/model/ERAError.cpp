// The messages of ERAError.

#include "parser/model/ERAError.h"

#include <utility>

ERAError ERAError::malformed(std::int64_t segmentNumber, std::string detail) {
  return ERAError{Kind::malformed, segmentNumber, std::move(detail)};
}

// The number and detail are the same on each call, so the defaulted equality finds two such errors
// equal.
ERAError ERAError::noTransactions() { return ERAError{Kind::noTransactions, 0, {}}; }

ERAError ERAError::tooLarge() { return ERAError{Kind::tooLarge, 0, {}}; }

std::string ERAError::message() const {
  switch (kind) {
    case Kind::malformed:
      return "Segment " + std::to_string(segmentNumber) + ": " + detail;
    case Kind::noTransactions:
      return "No complete X12 835 transaction was found.";
    case Kind::tooLarge:
      return "An 835 file must be smaller than 32 MiB.";
  }
  // Reached only if `kind` holds a value outside its enumerators, since each case above returns.
  return {};
}
