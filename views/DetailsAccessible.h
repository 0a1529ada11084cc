#pragma once

// What assistive technology reads of the details column: its whole text,
// caret and selection, through the text interface. The view paints only
// what is in view, so the text is read from it range by range on request.

/// Makes QAccessible::queryAccessibleInterface() describe every DetailsView
/// with its text; installing more than once changes nothing.
void installDetailsAccessible();
