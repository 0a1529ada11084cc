#pragma once

// One run of quillfen-report, shared by the program and by the programs that
// write a workbook or a PDF: those link their libraries, the program itself
// none, and it hands a run that needs one over to them unchanged.

#include <filesystem>
#include <system_error>

#include "app/AtomicWrite.h"
#include "parser/model/Remittance.h"

namespace cli {

enum class Written { yes, failed, textTooLong };

/// Writes the whole document of `remittances` to `temporary` by name (the
/// output is `output`); a failure's reason, when the system gave one, goes
/// to `reason`.
using DocumentWriter = Written (*)(const Remittances& remittances, bool redacted, const std::filesystem::path& output,
                                   const std::filesystem::path& temporary, InterruptCleanup* interrupts,
                                   std::error_code& reason);

struct Writers {
  DocumentWriter workbook = nullptr;  // none: the workbook program runs instead
  DocumentWriter pdf = nullptr;       // none: the PDF program runs instead, when built
  bool pdfBuilt = false;              // whether this build has a PDF program
};

/// Runs the command line and ends the process with its exit status.
[[noreturn]] void runReport(int argc, char** argv, const Writers& writers);

}  // namespace cli
