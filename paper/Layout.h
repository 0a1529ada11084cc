#pragma once

// The printed remittance as values: pages of positioned texts and rules,
// laid out from the review without drawing anything, so that what goes on
// paper is tested without a painter. Every coordinate is in points (1/72
// inch) from the page's top left corner; a text's y is its baseline.
//
// One font of equal advances is used throughout, so the layout places its
// texts on a grid of characters: a column is a run of characters, a line of
// the page one text. Plain C++: Paper.cpp paints these pages with Qt, PdfPage.cpp writes them as PDF.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "paper/Paper.h"
#include "parser/model/Remittance.h"

namespace Paper {

/// The page and the font's measures, in points.
struct PageGeometry {
  double width = 612;  // Letter
  double height = 792;
  double margin = 36;  // on every side, inside what the device prints
  double advance = 4.8;  // one character of the font
  double lineHeight = 10.5;
  double ascent = 7.5;  // from a line's top to its baseline
};

/// One line of text, whole: its columns are laid out with spaces.
struct TextRun {
  double x = 0;
  double y = 0;  // the baseline
  std::string text;
  bool bold = false;

  friend bool operator==(const TextRun&, const TextRun&) = default;
};

/// A thin horizontal or vertical line.
struct Rule {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  friend bool operator==(const Rule&, const Rule&) = default;
};

struct Page {
  std::vector<TextRun> runs;  // top to bottom
  std::vector<Rule> rules;
};

struct LayoutOptions {
  PageGeometry geometry;
  bool masked = false;
  std::string made;  // the time the pages were made, as the footer says it
};

/// How a layout ended.
struct LayoutEnd {
  std::size_t pages = 0;  // handed on
  bool stopped = false;   // the sink asked to stop
};

/// Lays out `scope` of `remittances` and hands each page to `sink` in
/// order, numbered "Page P of `total`"; a sink returning false stops it.
/// Builds one page at a time: a review of tens of thousands of pages is
/// never held whole.
LayoutEnd layOut(const Remittances& remittances, const Scope& scope, const LayoutOptions& options,
                 std::size_t total, const std::function<bool(Page&&)>& sink);

/// Counts the pages of `scope`, for "of N".
std::size_t pageCount(const Remittances& remittances, const Scope& scope, const LayoutOptions& options);

/// One payment of a scope, laid out on pages of its own: the pages before
/// it number its first, and the payment it repeats is found beforehand, so
/// that payments are laid out apart, in any order, on any thread.
struct LayoutPart {
  std::size_t remittance = 0;
  std::size_t pagesBefore = 0;
  std::optional<std::size_t> repeats;  // the earlier payment this one repeats
};

/// The payments `scope` prints, in order, each with what it repeats;
/// pagesBefore left 0. None for a review of no payment (whose one blank page
/// only the whole layout makes).
std::vector<LayoutPart> layoutParts(const Remittances& remittances, const Scope& scope);

/// Lays out one part, numbering its pages from part.pagesBefore + 1 of
/// `total`; the end counts the part's own pages.
LayoutEnd layOut(const Remittances& remittances, const Scope& scope, const LayoutOptions& options,
                 const LayoutPart& part, std::size_t total, const std::function<bool(Page&&)>& sink);

/// Counts one part's pages.
std::size_t pageCount(const Remittances& remittances, const Scope& scope, const LayoutOptions& options,
                      const LayoutPart& part);

/// Every page at once, counted first: for a few pages and for tests.
std::vector<Page> layOutPages(const Remittances& remittances, const Scope& scope, const LayoutOptions& options);

}  // namespace Paper
