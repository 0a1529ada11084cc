// The document: its byte order mark and header line, then the rows walked
// on this thread or the parts of a plan formatted on others, handed to the
// caller in pieces either way.

#include "report/Csv.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "report/CsvParts.h"
#include "report/CsvPlan.h"
#include "report/PieceWriter.h"
#include "report/RowWalker.h"
#include "report/Rows.h"
#include "report/Thresholds.h"

namespace ERAReport {
namespace {

using namespace detail;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

/// The column names, unquoted, joined by commas, with CR LF.
std::string headerLine() {
  std::string line;
  for (const char* name : columnNames) {
    if (!line.empty()) line.push_back(',');
    line.append(name);
  }
  line.append("\r\n");
  return line;
}

/// A generous guess of the document size, so the buffer is not moved while it grows.
std::size_t estimatedSize(const Remittances& remittances) {
  return byteOrderMark.size() + 256 /* the header line */ + rowCount(remittances) * thresholds::reservedBytesPerRow;
}

/// The document in pieces: on this thread alone, or cut into parts that
/// `leastWorkers` threads or more format when there are that many parts.
bool writeDocument(const Remittances& remittances, bool masked,
                   const std::function<bool(std::string_view)>& write, std::size_t pieceSize,
                   RowParts cut, unsigned leastWorkers, const RowProgress& progress) {
  PieceWriter writer(write, pieceSize);
  writer.add(byteOrderMark);
  writer.add(headerLine());
  const unsigned cores = std::max(leastWorkers, std::thread::hardware_concurrency());
  const Plan plan = planOf(remittances, cut, cores);
  const std::vector<Part>& parts = plan.parts;
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(cores, parts.size()));
  std::size_t done = 0;
  bool going = true;
  if (workers <= 1) {
    auto add = [&](const RowView& row) {
      if (!going) return;
      writer.add(row);
      if (++done % thresholds::rowsPerProgress == 0 && progress && !progress(done)) going = false;
    };
    RowWalker(masked).walk(remittances, add);
  } else {
    std::size_t next = 0;
    formatParts(remittances, parts, masked, workers, plan.totals, [&](std::string_view text) {
      writer.addFormatted(text);
      done += parts[next++].rows;
      if (progress && !progress(done)) going = false;
      return going && writer.writing();
    });
  }
  return going && writer.finish() && (!progress || progress(done));
}

}  // namespace

std::string csv(const Remittances& remittances, bool masked) {
  std::string out;
  out.reserve(estimatedSize(remittances));
  const std::function<bool(std::string_view)> append = [&out](std::string_view piece) {
    out.append(piece);
    return true;
  };
  csv(remittances, masked, append);
  return out;
}

bool csv(const Remittances& remittances, bool masked,
         const std::function<bool(std::string_view piece)>& write, std::size_t pieceSize,
         const RowProgress& progress) {
  return writeDocument(remittances, masked, write, pieceSize, RowParts::of(thresholds::defaultRowsPerPart), 1,
                       progress);
}

bool csvInParts(const Remittances& remittances, bool masked,
                const std::function<bool(std::string_view piece)>& write, std::size_t pieceSize, RowParts parts,
                const RowProgress& progress) {
  return writeDocument(remittances, masked, write, pieceSize, parts, 2, progress);
}

}  // namespace ERAReport
