#pragma once

// The labels and buttons that the window's layout and its status row both
// make, so that every one of them is named, announced and reached alike.
// Only the window's own files include this.

#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace windowParts {

/// A label of plain text (status texts come from files), named `name`.
QLabel* plainLabel(std::string_view text, const char* name, QWidget* parent);

/// A push button reachable with Tab that never takes Enter as the default, named `name`.
QPushButton* commandButton(std::string_view text, const char* name, QWidget* parent);

}  // namespace windowParts
