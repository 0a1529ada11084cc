#pragma once

// The background half of file intake. Standard library only, so that the
// command line shares it with the window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/model/Remittance.h"
#include "report/Adjustments.h"
#include "report/Reconciliation.h"

/// The sums a payment's reconciliation shows, over all its claims and
/// provider adjustments, which may be millions.
struct PaymentSums {
  std::int64_t claimPaid = 0;
  std::int64_t providerAdjustment = 0;

  friend bool operator==(const PaymentSums&, const PaymentSums&) = default;
};

/// Sums the claim payments and the provider adjustments of `remittance`.
PaymentSums sumPayment(const Remittance& remittance);

/// A file of a batch that could not be used, and why.
struct FileFailure {
  std::size_t position = 0;        // in the batch's list, counted from 1
  std::filesystem::path location;  // as the batch named it
  std::string reason;              // "unsupported file extension.", "Segment 7: Missing SE.", ...

  /// Returns the status line's message: "File n: " and the reason.
  std::string message() const;
  friend bool operator==(const FileFailure&, const FileFailure&) = default;
};

/// A batch's adjustments by reason, as its worker summed them.
struct BatchAdjustments {
  /// None when a sum would leave the range of 64 bits: too large to sum.
  std::optional<ERAReport::AdjustmentsByReason> table;
};

/// What one intake batch produced.
struct IntakeResult {
  Remittances transactions;  // files that parsed, in list order
  std::int64_t fileCount = 0;            // the starting count plus the files that parsed
  std::vector<FileFailure> failures;     // one per failed file, in list order
  // The sums of each of `transactions`, when the intake made them on its
  // worker for the window; readFiles leaves them out.
  std::vector<PaymentSums> sums;
  // The checks of each of `transactions`, made beside the sums, and the
  // payments of the whole review by trace, these included, for the next batch.
  ERAReport::ReviewFindings findings;
  ERAReport::PaymentRepeats repeats;
  // Where the claims table's rows of each of `transactions` start, numbered
  // on from the review's rows, then where the next would: made beside the
  // sums for the window, left out by readFiles.
  std::vector<std::size_t> claimStarts;
  // The adjustments of `transactions` by reason, when made beside the sums;
  // left out by readFiles.
  std::optional<BatchAdjustments> adjustments;
};

inline constexpr std::array<std::string_view, 3> allowedExtensions{"835", "edi", "txt"};

/// The largest file that is read; 32 MiB or more is refused.
inline constexpr std::uintmax_t maximumFileSize = 33'554'431;

/// Checks, reads, decodes and parses the files of a batch, several at once on
/// intakeWorkers() threads; the result is the same as reading them one by one
/// in list order. A failing file becomes one message and never stops the
/// batch. Touches no shared state.
IntakeResult readFiles(const std::vector<std::filesystem::path>& locations, std::int64_t fileCount);

/// The same on at most `workers` threads (0 counts as 1), the caller's among
/// them; for tests and benchmarks that compare worker counts.
IntakeResult readFiles(const std::vector<std::filesystem::path>& locations, std::int64_t fileCount,
                       std::size_t workers);

/// How a batch hands on each file that parsed as soon as it and every file
/// before it are read, instead of keeping the remittances in its result.
struct IntakeStream {
  /// Called on the thread that parsed the file, at once: may append its
  /// remittances as bytes to `bytes`, empty but with the room of an earlier
  /// file's, and return true, after which they are freed and their pages
  /// used for the next file; false keeps them for `deliver`.
  std::function<bool(const Remittances& remittances, std::string& bytes)> prepare;
  /// Called in list order, one file at a time, on any thread of the batch:
  /// the position of the file's first remittance among all of the batch's,
  /// then its bytes when it was prepared, else its remittances.
  std::function<void(std::size_t first, std::string_view bytes, Remittances&& remittances)> deliver;
};

/// readFiles on at most `workers` threads, each file that parsed handed to
/// `stream` rather than kept: the result has the count and the messages but
/// no transactions. Rethrows what `deliver` threw once the batch is done;
/// no file is delivered after that.
IntakeResult readFiles(const std::vector<std::filesystem::path>& locations, std::int64_t fileCount,
                       std::size_t workers, const IntakeStream& stream);

/// The threads a batch uses: one per core this process may run on, at least one.
std::size_t intakeWorkers();

/// The command line's status after `result`: "N file(s) loaded" when no
/// file failed, otherwise the failures' messages joined by one space.
std::string intakeStatus(const IntakeResult& result);
