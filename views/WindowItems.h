#pragma once

// Which of the window's optional items show, and the window's fixed texts:
// the window and every presentation model that titles a part name them.

#include <string_view>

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
