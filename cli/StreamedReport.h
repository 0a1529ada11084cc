#pragma once

// The full CSV report of a batch written while its files are still being
// read, in list order, the bytes those of the report over the whole batch.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/AtomicWrite.h"
#include "app/Intake.h"

namespace cli {

/// The full CSV report of a batch, written as its files are read: a small
/// file's rows are formatted on the thread that read it, at once, and its
/// model freed, and the files are written in list order while later ones
/// are still being read. The bytes are those of ERAReport::csvInParts over
/// the whole batch.
class StreamedReport {
public:
  StreamedReport(std::optional<std::string> output, InterruptCleanup* interrupts);

  IntakeStream stream();

  /// Whether anything loaded, so that a report was begun.
  bool begun() const { return file_.has_value(); }
  /// Commits the report begun; false when a write failed.
  bool commit() { return !failed_.load() && file_->commit(); }
  std::error_code error() const { return file_->error(); }

private:
  /// Opens the output and writes the byte order mark and the header, once.
  bool open();

  /// `write` for the bytes of a document after its byte order mark and header.
  std::function<bool(std::string_view)> rowsOnly(std::function<bool(std::string_view)> write) const;

  const std::optional<std::string> output_;  // absent or "-": standard output
  InterruptCleanup* interrupts_;
  const std::string prefix_;  // the byte order mark and the header line
  std::optional<OutputFile> file_;
  std::atomic<bool> failed_{false};
  std::vector<Remittances> kept_;  // the files written from their remittances
};

}  // namespace cli
