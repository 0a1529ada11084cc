/*
 * Holds the texts of the keyboard help as one constant list, which the shortcuts window turns into
 * a table row by row, in this order. It only describes the keys and binds none, so a key that
 * changes in the code has to be changed here as well.
 */
#pragma once

// Every key of the window, as the README's Keyboard section lists them and
// Help > Keyboard Shortcuts shows them; a test keeps the two the same.

#include <string_view>

/// One line of the list: the keys, or where they act, and what they do.
struct KeyboardShortcut {
  // Either the keys themselves or a place such as "In the claims table", whose keys then stand in
  // the action. Both members only point at their text, so they need literals or other text that
  // outlives the list.
  std::string_view keys;
  std::string_view action;
};

// Declared without a size, so that std::size() follows the entries; inline gives the files that
// include it one shared array.
inline constexpr KeyboardShortcut keyboardShortcuts[] = {
    {"Ctrl+O", "\"Import 835 Files\u2026\"."},
    {"Ctrl+P", "\"Print\u2026\"."},
    {"Ctrl+Q", "\"Quit\"."},
    {"Ctrl+C",
     "\"Copy\": what the focused view has selected: the details' selected text, the claims table's cell, a "
     "list's selected rows."},
    {"Ctrl+F",
     "\"Find\u2026\": the find bar above the claims table. Typing selects the first matching claim at or after "
     "the selected one; Enter goes to the next match and Shift+Enter to the previous one; Escape closes the bar "
     "and keeps the selection."},
    {"F3 and Shift+F3", "\"Find Next\" and \"Find Previous\", round past the last claim and the first."},
    {"F8 and Shift+F8",
     "\"Next Finding\" and \"Previous Finding\": the next claim that needs a look (one that does not balance or is "
     "denied, or of a payment with a variance or received twice) after the selected one and round to the first, or the "
     "previous one. With none, the selection stays and the status says \"Nothing needs a look.\" for a moment."},
    {"Alt+Home and Alt+End", "\"First Claim\" and \"Last Claim\"."},
    {"Alt and a menu's underlined letter", "open that menu."},
    {"Tab and Shift+Tab", "move between the commands, the find bar, the claims table and the details column."},
    {"Space", "toggles \"Hide identifiers\" and presses a focused button."},
    {"In the claims table",
     "the arrow keys, Page Up and Page Down move the selection; Ctrl+Home and Ctrl+End go to the first and the "
     "last claim."},
    {"In the details column",
     "the arrow keys (with Ctrl by word), Home, End, Page Up, Page Down, Ctrl+Home and Ctrl+End move the caret, "
     "with Shift they select; Ctrl+A selects all and Ctrl+C copies; Enter on \"Show all\u2026\" opens the "
     "adjustments by reason."},
    {"Escape, while an export runs", "cancel it."},
    {"In the list of failures", "Ctrl+C copies the selected rows."},
    {"In the adjustments by reason",
     "Enter selects the next claim with the row's reason; Ctrl+C copies the selected rows."},
};
