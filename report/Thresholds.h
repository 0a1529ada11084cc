#pragma once

// Every size at which the report, or the command line that writes it, takes
// another path, each named for what it decides. None of them changes a byte
// of the report: they trade threads, memory and copies, and the tests of the
// CSV and of the streamed batch cross each of them.

#include <cstddef>

namespace ERAReport::thresholds {

// The plan: whether a report is cut on this thread or on every core.

/// Remittances that one thread counts at a time when it plans the parts; a
/// report of more than one such block is planned on every core, since one
/// thread reading every record before the first part can start would hold
/// all the others up.
inline constexpr std::size_t planBlockRemittances = std::size_t{1} << 12;  // 4,096

/// Records (claims, provider adjustments or a claim's service lines) that
/// one thread counts at a time of a large payment or a long claim; a claim
/// of at least this many service lines is long, and planned on every core.
inline constexpr std::size_t planSliceRecords = std::size_t{1} << 15;  // 32,768

/// Claims and provider adjustments from which a payment is large: the sums
/// its payment row shows are taken on every core before the rows start, since
/// the part that holds that row would hold every later part up.
inline constexpr std::size_t largePaymentRecords = std::size_t{1} << 16;  // 65,536

// The parts and the threads that format them.

/// Rows per part in process (the window's export, ERAReport::csv): large
/// enough that a part costs far more than handing it over and that its text
/// (most often over a quarter of a megabyte) goes to the writer as it is
/// rather than copied into a piece; small enough to keep every core busy,
/// and the parts in flight small.
inline constexpr std::size_t defaultRowsPerPart = std::size_t{1} << 12;  // 4,096

/// Parts in flight per worker: one it formats and about one that waits to be
/// written. Bounds the memory a report holds beside the model.
inline constexpr std::size_t partsInFlightPerWorker = 2;

/// Reads of the next part's flag before the writer sleeps: some microseconds.
inline constexpr std::size_t writerSpinsBeforeSleep = std::size_t{1} << 12;

/// Waits of a worker for its slot before it sleeps: some tens of
/// microseconds, about the time the writer takes to hand on a few parts.
inline constexpr std::size_t workerPausesBeforeSleep = std::size_t{1} << 12;

// The pieces handed to the caller's write.

/// The size of a piece when the caller names none.
inline constexpr std::size_t defaultPieceSize = std::size_t{1} << 20;  // 1 MiB

/// Room past the piece size, so that a typical line never forces an early
/// write; a line longer than a piece and this room is formatted on its own.
inline constexpr std::size_t pieceSlack = std::size_t{64} << 10;  // 64 KiB

/// A part's text of at least a piece's size divided by this is written as
/// it is, saving a copy; a shorter one is copied into the piece being filled.
inline constexpr std::size_t partWrittenAsIsDivisor = 4;

/// Rows between two calls of the CSV's or the workbook's progress hook:
/// often enough for a bar, rare enough to cost nothing beside the rows.
inline constexpr std::size_t rowsPerProgress = std::size_t{1} << 12;  // 4,096

/// Bytes of output room reserved per row ahead of a whole document: more
/// than most lines take (90 to 120 bytes), so that the bytes are rarely moved;
/// reserved pages that stay unused cost nothing.
inline constexpr std::size_t reservedBytesPerRow = 128;

// The workbook.

/// Payments from which a workbook sums its findings and adjustments on a
/// thread of its own while the report's sheets are written; fewer are summed
/// after them, on the calling thread.
inline constexpr std::size_t workbookPaymentsSummedAside = 16;

// The command line's CSV.

/// A file of a batch with at most this many claims (some ten rows each) is
/// formatted on the thread that read it, beside the others of its batch; a
/// larger one on every core when its turn to be written comes.
inline constexpr std::size_t claimsFormattedAlone = std::size_t{1} << 13;  // 8,192

/// Rows per part of the command line's CSV (some 60 KB). Every worker holds
/// a part and about as many more wait to be written, so small parts keep the
/// report's own memory near nothing beside the model's (defaultRowsPerPart
/// adds some 20 MB there). A part is over a quarter of a piece, so it is
/// written as it is, not copied into one.
inline constexpr std::size_t commandLineRowsPerPart = 512;

/// The pieces the command line writes to its output, of the CSV and of the
/// summary.
inline constexpr std::size_t commandLinePieceSize = std::size_t{128} << 10;  // 128 KiB

/// The pieces of a file formatted alone, appended to its bytes: small, so
/// that the writer's buffer comes from the thread's heap, used again for
/// each file.
inline constexpr std::size_t formattedAlonePieceSize = std::size_t{16} << 10;  // 16 KiB

}  // namespace ERAReport::thresholds
