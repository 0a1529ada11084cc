#pragma once

// What assistive technology reads of the claims table: the toolkit's table
// with every child named, the corner above the (hidden) row numbers included.
// The children are laid out as the table view counts them in its focus and
// selection events: a corner, the column headers, then per row its row
// header and its cells.

class QAccessibleInterface;
class QTableView;

/// Describes `view` as a table whose children all have a role and a name.
QAccessibleInterface* claimsTableAccessible(QTableView* view);
