#pragma once

// What the window shows, as plain values computed from the review state
// (transactions, masked, selected). The widgets only draw these, so every
// text and condition here is checked without rendering anything. Each part
// has a header of its own; this one gathers them for the window's files.

#include "views/AdjustmentLines.h"
#include "views/ClaimCells.h"
#include "views/ClaimDetails.h"
#include "views/DetailItem.h"
#include "views/ReconciliationItems.h"
#include "views/WindowItems.h"
