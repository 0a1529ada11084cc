#pragma once

// The details column: the reconciliation panel and the claim details drawn
// as one read-only rich-text document, one block per item, so that thousands
// of payments cost one document and not thousands of widgets.

#include <QTextEdit>

class QTextDocument;
#include <vector>

#include "views/Presentation.h"

/// The scrolling, selectable details column.
class DetailsView final : public QTextEdit {
  Q_OBJECT

public:
  explicit DetailsView(QWidget* parent = nullptr);

  /// Redraws the whole column: the reconciliation items, then the claim items.
  void showItems(std::vector<DetailItem> reconciliation, std::vector<DetailItem> claim);
  /// Redraws only the claim items, keeping the reconciliation part of the document.
  void showClaimItems(std::vector<DetailItem> claim);

  QSize sizeHint() const final;

protected:
  void changeEvent(QEvent* event) final;

private:
  void render();
  void renderClaimItems();
  void appendItems(QTextDocument* doc, const std::vector<DetailItem>& items, bool startsDocument) const;
  void addSymbolImages(QTextDocument* doc) const;

  // Kept to redraw when the palette or font changes.
  std::vector<DetailItem> reconciliation_;
  std::vector<DetailItem> claim_;
  int claimStart_ = 0;  // document position where the claim items begin
};
