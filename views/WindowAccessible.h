#pragma once

// What assistive technology is told of the window's own widgets where the
// toolkit's description falls short: the status line is live text under a
// status-bar role, the title is a heading, the split view's dividers have
// names, and so has every child of the claims table.

/// Makes QAccessible::queryAccessibleInterface() describe those widgets;
/// installing more than once changes nothing.
void installWindowAccessible();
