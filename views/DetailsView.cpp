#include "views/DetailsView.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <array>

#include "views/Icons.h"
#include "views/Styles.h"

namespace {

constexpr qreal itemSpacing = 12;
constexpr qreal blockLineSpacing = 4;
constexpr qreal padding = 10;

QUrl symbolUrl(Symbol symbol) {
  switch (symbol) {
    case Symbol::checkmarkCircle: return QUrl(QStringLiteral("quillfen-symbol:checkmark.circle"));
    case Symbol::exclamationmarkCircle: return QUrl(QStringLiteral("quillfen-symbol:exclamationmark.circle"));
    case Symbol::trayAndArrowDown: return QUrl(QStringLiteral("quillfen-symbol:tray.and.arrow.down"));
    case Symbol::none: break;
  }
  return {};
}

QColor symbolColor(Symbol symbol, const QPalette& palette) {
  switch (symbol) {
    case Symbol::checkmarkCircle: return tintColor(Tint::green, palette);
    case Symbol::exclamationmarkCircle: return tintColor(Tint::orange, palette);
    default: return palette.color(QPalette::Text);
  }
}

// Text from a file is inserted as text, never parsed as markup. Line breaks
// inside one element stay inside its item rather than splitting it.
QString itemText(const std::string& text) {
  QString result = qText(text);
  for (QChar& c : result) {
    if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) c = QChar::LineSeparator;
  }
  return result;
}

}  // namespace

DetailsView::DetailsView(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setTabChangesFocus(true);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setLineWrapMode(QTextEdit::WidgetWidth);
  // Drops go to the window, which takes files anywhere.
  setAcceptDrops(false);
  viewport()->setAcceptDrops(false);
}

QSize DetailsView::sizeHint() const {
  return {295, QTextEdit::sizeHint().height()};
}

void DetailsView::showItems(std::vector<DetailItem> reconciliation, std::vector<DetailItem> claim) {
  reconciliation_ = std::move(reconciliation);
  claim_ = std::move(claim);
  render();
}

void DetailsView::showClaimItems(std::vector<DetailItem> claim) {
  claim_ = std::move(claim);
  renderClaimItems();
}

void DetailsView::changeEvent(QEvent* event) {
  QTextEdit::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) render();
}

void DetailsView::render() {
  // A document without a view is filled far faster than one whose layout
  // follows every insertion, and a view lays a new document out lazily. So
  // the column is built aside and swapped in.
  auto* doc = new QTextDocument(this);
  doc->setUndoRedoEnabled(false);
  doc->setDefaultFont(font());
  doc->setDocumentMargin(padding);
  addSymbolImages(doc);
  appendItems(doc, reconciliation_, true);
  QTextCursor end(doc);
  end.movePosition(QTextCursor::End);
  claimStart_ = reconciliation_.empty() ? 0 : end.position();
  appendItems(doc, claim_, reconciliation_.empty());

  const int scrolled = verticalScrollBar()->value();
  // The first document belongs to the text control, which deletes it itself.
  QTextDocument* old = document()->parent() == this ? document() : nullptr;
  setDocument(doc);
  verticalScrollBar()->setValue(scrolled);
  delete old;
}

void DetailsView::renderClaimItems() {
  if (claimStart_ == 0) {
    render();
    return;
  }
  // Only the tail changes; the reconciliation part stays as laid out.
  QTextCursor cursor(document());
  cursor.setPosition(claimStart_);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  appendItems(document(), claim_, false);
}

void DetailsView::addSymbolImages(QTextDocument* doc) const {
  const qreal size = QFontMetricsF(styledFont(font(), TextStyle::callout)).height() * 0.95;
  // Painted at least at twice the scale so a move to a sharper screen stays crisp.
  const qreal ratio = qMax<qreal>(2.0, devicePixelRatioF());
  for (Symbol symbol : {Symbol::checkmarkCircle, Symbol::exclamationmarkCircle}) {
    doc->addResource(QTextDocument::ImageResource, symbolUrl(symbol),
                            symbolImage(symbol, symbolColor(symbol, palette()), size, ratio));
  }
}

void DetailsView::appendItems(QTextDocument* doc, const std::vector<DetailItem>& items, bool startsDocument) const {
  if (items.empty()) return;

  // Formats per style and weight, built once per pass.
  std::array<std::array<QTextCharFormat, 2>, 6> formats;
  for (std::size_t style = 0; style < formats.size(); ++style) {
    for (std::size_t weight = 0; weight < 2; ++weight) {
      formats[style][weight].setFont(styledFont(font(), static_cast<TextStyle>(style), weight == 1));
    }
  }
  const qreal symbolSize = QFontMetricsF(styledFont(font(), TextStyle::callout)).height() * 0.95;

  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  bool first = startsDocument;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DetailItem& item = items[i];
    QTextCharFormat chars = formats[static_cast<std::size_t>(item.style)][item.semibold ? 1 : 0];
    if (item.tint != Tint::none) chars.setForeground(tintColor(item.tint, palette()));

    if (item.joinsPrevious && !first) {
      // The lines of one reconciliation block share a text block: a quarter
      // of the blocks to lay out, and the 4-point gap is its line distance.
      cursor.insertText(QString(QChar::LineSeparator), chars);
    } else {
      QTextBlockFormat block;
      block.setTopMargin(first ? 0 : itemSpacing);
      block.setBottomMargin(0);
      if (i + 1 < items.size() && items[i + 1].joinsPrevious) {
        block.setLineHeight(blockLineSpacing, QTextBlockFormat::LineDistanceHeight);
      }
      if (item.kind == DetailItem::Kind::separator) {
        block.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
        // A separator is a thin line, not a line of text.
        chars.setFontPointSize(qMax<qreal>(1.0, font().pointSizeF() * 0.3));
      }
      if (first) {
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(chars);
        cursor.setCharFormat(chars);
      } else {
        cursor.insertBlock(block, chars);
      }
    }
    first = false;
    if (item.kind == DetailItem::Kind::separator) continue;
    if (item.symbol != Symbol::none) {
      QTextImageFormat image;
      image.setName(symbolUrl(item.symbol).toString());
      image.setWidth(symbolSize);
      image.setHeight(symbolSize);
      image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
      cursor.insertImage(image);
      cursor.insertText(QStringLiteral(" "), chars);
    }
    cursor.insertText(itemText(item.text), chars);
  }
  cursor.endEditBlock();
}
