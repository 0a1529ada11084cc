#pragma once

// The one error type of the parser and of intake: its case and its sentence.

#include <cstdint>
#include <ostream>
#include <string>

/// The error of the parser and of file intake.
struct ERAError {
  enum class Kind {
    malformed,       // a segment broke a rule; carries its number and a message
    noTransactions,  // no complete 835 transaction set, or "ISA" at the very end
    tooLarge,        // the text (or file) is 32 MiB or more
  };

  Kind kind = Kind::malformed;
  std::int64_t segmentNumber = 0;  // 1-based; malformed only
  std::string detail;              // malformed only, e.g. "Invalid dollar amount."

  static ERAError malformed(std::int64_t segmentNumber, std::string detail);
  static ERAError noTransactions();
  static ERAError tooLarge();

  /// The one user-facing sentence, e.g. "Segment 12: Invalid dollar amount.".
  std::string message() const;

  friend bool operator==(const ERAError&, const ERAError&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const ERAError& e) { return os << e.message(); }
