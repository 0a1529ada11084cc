#pragma once

// What the window shows, as plain values computed from the review state
// (transactions, masked, selected). The widgets only draw these, so every
// text and condition here is checked without rendering anything.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/ClaimRowIndex.h"
#include "app/Intake.h"
#include "parser/model/Remittance.h"
#include "report/Reconciliation.h"

/// The text styles the window uses, relative to the application font.
enum class TextStyle {
  body,
  largeTitle,
  title,  // the empty-state placeholder's title
  headline,
  subheadline,
  callout,
};

/// A colour that carries meaning and is chosen to suit the palette.
enum class Tint { none, green, orange };

/// The icons the window draws itself.
enum class Symbol { none, checkmarkCircle, exclamationmarkCircle, trayAndArrowDown };

/// One item of the details column: a line of text or a separator.
struct DetailItem {
  enum class Kind { text, separator };

  Kind kind = Kind::text;
  std::string text;
  TextStyle style = TextStyle::body;
  bool semibold = false;
  Symbol symbol = Symbol::none;  // drawn before the text, in the tint
  Tint tint = Tint::none;
  // A later line of one reconciliation block sits 4 points below the line
  // before it instead of the column's 12.
  bool joinsPrevious = false;

  friend bool operator==(const DetailItem&, const DetailItem&) = default;
};

/// The most characters of one text from a file that the window draws.
inline constexpr std::size_t displayLimit = 10'000;

/// Returns `text` as the window draws it: whole up to displayLimit characters,
/// else its first displayLimit characters followed by "…". Laying out a text of
/// millions of characters would stall the window; the CSV keeps every text whole.
std::string displayText(std::string_view text);

/// Lists the panel's head: the heading "Payment reconciliation", then the
/// review's summary line.
std::vector<DetailItem> reconciliationHeadItems(const ERAReport::ReviewFindings& findings);

/// Counts the lines of a payment's block: its four, one for a repeat, one
/// for claims that do not balance.
std::size_t reconciliationBlockLines(const ERAReport::PaymentFindings& findings);

/// The lines that the payments' findings add to their blocks (a repeat,
/// claims that do not balance), summed over the payments before each, so
/// that the column knows its height before any block is made.
class FindingLines {
public:
  /// No payment adds a line.
  FindingLines() = default;
  /// Counts them for `payments` payments, the first of which `findings`
  /// holds; a payment past them has none. A review without a repeat or a
  /// claim that does not balance needs no pass; another is read in slices
  /// on several threads, as it may hold a million payments.
  FindingLines(const ERAReport::ReviewFindings& findings, std::size_t payments);

  /// Sums the lines of the payments before `payment` (at most the payments counted).
  std::size_t before(std::size_t payment) const { return before_ ? before_[payment] : 0; }

private:
  std::unique_ptr<std::size_t[]> before_;  // one per payment, then all of them; none when all are 0
};

/// Lists the lines of the reconciliation block of the remittance at
/// `position`: title, amounts, provider adjustments, status, then "Same
/// payment as Payment N" for a repeat and "C claim(s) do not balance".
std::vector<DetailItem> reconciliationBlockItems(const Remittance& remittance, std::size_t position, bool masked,
                                                 const ERAReport::PaymentFindings& findings);

/// Flattens the reconciliation panel: its head, then each block's lines.
/// `findings` holds one entry per payment.
std::vector<DetailItem> reconciliationItems(const Remittances& transactions,
                                            const ERAReport::ReviewFindings& findings, bool masked);

/// The reconciliation blocks of the loaded payments, each summed once: a
/// payment's sums run over all its claims and provider adjustments, which may
/// be millions, and a view asks for its lines on every layout and every
/// question from assistive technology. Only the title depends on `masked`,
/// so a flip of the switch sums nothing again.
class ReconciliationBlocks {
public:
  /// Forgets every block: the loaded payments changed.
  void clear() { blocks_.clear(); }
  /// Returns what reconciliationBlockItems(transactions[position], position, masked, findings) returns;
  /// from `summed`, that payment's sums, when given.
  std::vector<DetailItem> items(const Remittances& transactions, std::size_t position, bool masked,
                                const ERAReport::PaymentFindings& findings, const PaymentSums* summed = nullptr);

private:
  // Bounded, so that reading the text of 300,000 payments keeps no more
  // than a screenful's worth of blocks; a small payment sums quickly again.
  static constexpr std::size_t kept = 4096;
  std::unordered_map<std::size_t, ERAReport::ReconciliationBlock> blocks_;
};

/// The payment a claim belongs to, as the claim's details name it.
struct ClaimPayment {
  std::size_t position = 0;  // in the loaded payments
  Text trace;
  std::int64_t variance = 0;
};

/// The claim details section of one claim, made item by item on demand: a
/// claim may carry millions of service lines and adjustments, and a view
/// makes only those in view.
class ClaimDetails {
public:
  /// No claim: no items.
  ClaimDetails() = default;
  /// The section of `claim`, which must stay alive and unchanged while this
  /// (or a copy) is used, in `payment`. Reads every service once.
  ClaimDetails(const Claim& claim, bool masked, ClaimPayment payment = {});

  /// Returns the same section with identifiers hidden or shown, without reading the services again.
  ClaimDetails withMasked(bool masked) const;

  std::size_t size() const { return size_; }
  /// Returns item `index` (below size()).
  DetailItem at(std::size_t index) const;
  /// Returns item `index` without its text: what its height depends on.
  DetailItem shape(std::size_t index) const;

  /// How many items of each shape other than a plain body line come before an item.
  struct Shapes {
    std::size_t separators = 0;
    std::size_t headings = 0;  // headline
    std::size_t titles = 0;    // semibold subheadline

    friend bool operator==(const Shapes&, const Shapes&) = default;
  };
  /// Counts the shapes of the items before item `index` (at most size()), in
  /// logarithmic time: a view sizes millions of items it has not made from these.
  Shapes shapesBefore(std::size_t index) const;

private:
  // What an index stands for: a line kind and, for a service's lines, its service.
  enum class Part {
    separator,
    heading,
    payment,
    identity,
    billed,
    unexplained,
    adjustment,
    remark,
    title,
    billedPaid,
    date,
  };
  struct Located {
    Part part;
    const Service* service = nullptr;  // none for the claim's own lines
    std::size_t position = 0;          // in the adjustments or remarks
  };
  // Where the services start with identifiers shown, and what hiding them
  // takes away: one line of the claim and each service's date line.
  struct Index {
    std::unique_ptr<std::size_t[]> starts;  // index of each service's separator
    std::size_t services = 0;
    // Bit s % 64 of word s / 64 tells whether service s has a date line, and
    // each word has the count of those before it; both empty when none has one.
    std::vector<std::uint64_t> datedBits;
    std::vector<std::size_t> datedBefore;
    // Bit s % 64 of word s / 64 tells whether service s does not balance.
    std::vector<std::uint64_t> unexplainedBits;
    std::int64_t claimUnexplained = 0;
    std::size_t size = 0;  // items
    std::size_t datedCount = 0;
  };

  Located locate(std::size_t index) const;
  std::size_t headSize() const;
  bool serviceUnexplained(std::size_t service) const;
  std::size_t serviceStart(std::size_t service) const;
  /// Counts the services whose separator comes before item `index`.
  std::size_t servicesBefore(std::size_t index) const;

  const Claim* claim_ = nullptr;
  bool masked_ = false;
  ClaimPayment payment_;
  std::shared_ptr<const Index> index_;  // shared by both forms
  std::size_t size_ = 0;
};

/// Lists the claim details section of one claim, separator and heading first.
std::vector<DetailItem> claimDetailItems(const Claim& claim, bool masked, ClaimPayment payment = {});

/// The claim details of the selected row; empty when `selected` names no
/// row of `rows`, the rows of `transactions`. `findings` holds one entry per payment.
ClaimDetails selectedClaimDetails(const Remittances& transactions, const ClaimRowIndex& rows,
                                  const ERAReport::ReviewFindings& findings, std::optional<std::int64_t> selected,
                                  bool masked);

/// Tells whether the claim at `claim` of payment `payment` does not balance.
bool claimUnbalanced(const ERAReport::ReviewFindings& findings, std::size_t payment, std::size_t claim);

/// Returns the row of the next claim after `selected` (wrapping around; from
/// the first when none is selected) that does not balance or whose payment
/// has a variance or repeats an earlier one; the previous one when not
/// `forward`. None when no claim is such a finding.
std::optional<std::int64_t> nextFinding(const ClaimRowIndex& rows,
                                        const ERAReport::ReviewFindings& findings,
                                        std::optional<std::int64_t> selected, bool forward);

/// The claims table's columns, left to right.
enum class ClaimColumn { claim, patient, status, insurancePaid, patientShare };
inline constexpr int claimColumnCount = 5;

/// Returns the fixed header text of a column.
std::string_view claimColumnTitle(ClaimColumn column);
/// Returns the sentence that explains a column in its header's tooltip.
std::string_view claimColumnToolTip(ClaimColumn column);
/// Returns the text of one cell of the row `id` showing `claim`.
std::string claimCell(const Claim& claim, std::int64_t id, ClaimColumn column, bool masked);

/// Which of the window's optional items are shown.
struct WindowItems {
  bool hint = false;
  bool spinner = false;
  bool placeholder = false;  // otherwise the split view
  bool statusLine = false;

  friend bool operator==(const WindowItems&, const WindowItems&) = default;
};

/// Decides the optional items from the state.
WindowItems windowItems(bool hasTransactions, bool reading, bool hasStatus);

/// The window's fixed texts.
namespace WindowText {
inline constexpr std::string_view title = "Quillfen";
inline constexpr std::string_view subtitle = "Remittance workbench \u00B7 Tarrow edition";
inline constexpr std::string_view importFiles = "Import 835 Files\u2026";
inline constexpr std::string_view loadSample = "Load Sample 835";
inline constexpr std::string_view clear = "Clear";
inline constexpr std::string_view hideIdentifiers = "Hide identifiers";
inline constexpr std::string_view exportCSV = "Export CSV\u2026";
inline constexpr std::string_view exportRedactedCSV = "Export Redacted CSV\u2026";
inline constexpr std::string_view hint =
    "Try a synthetic payment with four claims, then compare the cash payment and provider adjustments.";
inline constexpr std::string_view placeholderTitle = "Drop X12 835 files here";
#ifdef __APPLE__
inline constexpr std::string_view placeholderDescription =
    "Open an .835, .edi or .txt file. Files stay on this Mac.";
#else
inline constexpr std::string_view placeholderDescription =
    "Open an .835, .edi or .txt file. Files stay on this computer.";
#endif
inline constexpr std::string_view reconciliationHeading = "Payment reconciliation";
inline constexpr std::string_view claimDetailsHeading = "Claim details";
inline constexpr std::string_view doesNotBalance = "Does not balance";
}  // namespace WindowText
