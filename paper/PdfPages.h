#pragma once

// A review's PDF written straight to its bytes: the payments' pages counted
// and then laid out, drawn and deflated on worker threads, and the finished
// objects written in page order as they come, only a window of them held.

#include <functional>
#include <string_view>

#include "paper/Layout.h"
#include "paper/Paper.h"
#include "paper/PdfFont.h"
#include "paper/PdfPage.h"

namespace Paper::detail {

struct PdfJob {
  LayoutOptions layout;
  PageFont font;
  double width = 612, height = 792;  // the page, in points
  const EmbeddedFont* regular = nullptr;
  const EmbeddedFont* bold = nullptr;
  /// Threads besides this one; none lays out and writes here, in order.
  unsigned workers = 0;
  std::function<bool(const PaperProgress&)> progress;
};

/// Writes `scope` as a whole PDF through `out`, which returns false once a
/// write failed; told progress and stopped as PaperOptions says, from this
/// thread only. Rethrows what a worker threw.
PaperResult writePdf(const Remittances& remittances, const Scope& scope, const PdfJob& job,
                     const std::function<bool(std::string_view)>& out);

}  // namespace Paper::detail
