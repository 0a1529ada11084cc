#pragma once

// The remittance on paper: one payment header, each claim with its service
// lines and adjustments, then the payment's totals, laid out page by page
// and drawn onto a PDF file or a printer. The layout itself is a pure
// function (Layout.h); this header is what the window and the command line
// call.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "parser/model/Remittance.h"

class QPagedPaintDevice;

namespace Paper {

/// What goes on paper: every payment of the review, one payment, or one
/// claim (under its payment's header and with its payment's totals left out).
struct Scope {
  enum class Kind { review, payment, claim };
  Kind kind = Kind::review;
  std::size_t remittance = 0;  // the payment, for payment and claim
  std::size_t claim = 0;       // the claim within it, for claim

  static Scope review() { return {}; }
  static Scope payment(std::size_t remittance) { return {Kind::payment, remittance, 0}; }
  static Scope claimOf(std::size_t remittance, std::size_t claim) { return {Kind::claim, remittance, claim}; }

  friend bool operator==(const Scope&, const Scope&) = default;
};

/// The paper: Letter or A4, portrait; `fromLocale` takes the one the
/// system's locale uses.
enum class PaperSize { fromLocale, letter, a4 };

/// How far the pages are: pages laid out and drawn of all of them.
struct PaperProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  friend bool operator==(const PaperProgress&, const PaperProgress&) = default;
};

struct PaperOptions {
  PaperSize size = PaperSize::fromLocale;
  /// Leaves out names, identifiers, control and reference numbers and
  /// dates, as the redacted report does.
  bool masked = false;
  /// Told how far the pages are every few pages and once at the end;
  /// returning false stops the drawing.
  std::function<bool(const PaperProgress&)> progress;
  /// The time the pages were made, as each page's footer says it; empty
  /// takes the local time when the drawing starts.
  std::string made;
  /// Where the system's reason goes when the file could not be written.
  std::error_code* reason = nullptr;
  /// Threads beside the caller's that make a PDF's pages: by default one
  /// per core but one, at most twelve; 0 makes every page on the calling
  /// thread. The file is the same whatever their number.
  std::optional<unsigned> pdfThreads;
};

enum class PaperResult {
  written,
  failed,   // the file or the device could not be written
  stopped,  // the progress hook asked to stop
};

/// Writes `scope` of `remittances` as a PDF to `file`, creating or
/// truncating it; on failure `file` may hold part of it (write it through a
/// temporary file). Needs no application object: without one it makes its
/// own for the call, on the offscreen platform. Makes the pages on threads
/// of its own; progress is told from the calling thread.
PaperResult pdf(const Remittances& remittances, const Scope& scope, const std::filesystem::path& file,
                const PaperOptions& options = {});

/// Draws `scope` of `remittances` onto `device` (a QPrinter, a QPdfWriter),
/// on the device's page size; options.size is not used. May run on a thread
/// other than the window's.
PaperResult draw(const Remittances& remittances, const Scope& scope, QPagedPaintDevice& device,
                 const PaperOptions& options = {});

}  // namespace Paper
