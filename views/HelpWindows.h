#pragma once

// The windows of the Help menu: every key of the window, and what the
// program is, which version, whose and under which licence.

#include <string_view>

class QDialog;
class QWidget;

/// The copyright and licence of the program, as packaging/copyright states them.
namespace AboutText {
inline constexpr std::string_view copyright = "Copyright 2026 Quillfen developers";
inline constexpr std::string_view licence =
    "All rights reserved. This program may be used, copied and distributed only as its copyright holders allow "
    "in writing.";
}  // namespace AboutText

/// Makes the "Keyboard Shortcuts" window over `parent`: one row per key, not modal.
QDialog* makeShortcutsWindow(QWidget* parent);

/// Makes the "About Quillfen" window over `parent`: the name, the version,
/// the copyright and the licence, not modal.
QDialog* makeAboutWindow(QWidget* parent);
