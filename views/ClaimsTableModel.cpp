#include "views/ClaimsTableModel.h"

#include <algorithm>
#include <optional>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <vector>

#include "app/Workbench.h"
#include "views/Icons.h"
#include "views/FindingTexts.h"
#include "views/Presentation.h"
#include "views/Styles.h"

// The first step is shown at once. With 200,000 claims and the default step, 65,536 rows are there
// from the start and three timer steps bring 131,072, 196,608 and then all 200,000. The count
// shown is computed from two other members, so these must stay declared before it.
ClaimsTableModel::ClaimsTableModel(const Workbench& workbench, QObject* parent)
    : QAbstractTableModel(parent),
      workbench_(workbench),
      rows_(workbench.claimRows().size()),
      shown_(std::min(rows_, rowsPerStep_)),
      masked_(workbench.masked()) {
  // Not 0: a timer that is always due keeps the loop from other timers and from painting.
  more_.setInterval(1);
  connect(&more_, &QTimer::timeout, this, &ClaimsTableModel::showMore);
  if (showingMore()) more_.start();
}

void ClaimsTableModel::transactionsChanged() {
  // The counts change only between the begin and end calls, so views drop their old indexes before
  // they see new rows. With 131,072 rows shown, a new total of 300,000 starts at 131,072, and one
  // of 100,000 is shown whole.
  beginResetModel();
  rows_ = workbench_.claimRows().size();
  // A view keeps what it set up for rows it had, so those cost nothing again.
  shown_ = std::min(rows_, std::max(shown_, rowsPerStep_));
  masked_ = workbench_.masked();
  endResetModel();
  if (showingMore()) {
    more_.start();
  } else {
    more_.stop();
  }
}

// A step of 0 would announce an empty range and never reach the last row, hence the minimum of
// one.
void ClaimsTableModel::setRowsPerStep(std::size_t rows) { rowsPerStep_ = std::max<std::size_t>(rows, 1); }

bool ClaimsTableModel::showingMore() const { return shown_ < rows_; }

void ClaimsTableModel::showMore() {
  if (!showingMore()) {
    more_.stop();
    return;
  }
  const std::size_t next = std::min(rows_, shown_ + rowsPerStep_);
  // The last row is inclusive: going from 65,536 to 70,000 rows announces 65,536 to 69,999. The
  // count must grow after this call and before endInsertRows().
  beginInsertRows({}, static_cast<int>(shown_), static_cast<int>(next - 1));
  shown_ = next;
  endInsertRows();
  if (!showingMore()) more_.stop();
}

void ClaimsTableModel::maskedChanged() {
  if (masked_ == workbench_.masked()) return;
  masked_ = workbench_.masked();
  // Masking changes two texts and never the rows, so the selection survives.
  if (shown_ != 0) {
    emit dataChanged(index(0, static_cast<int>(ClaimColumn::claim)),
                     index(rowCount() - 1, static_cast<int>(ClaimColumn::patient)), {Qt::DisplayRole});
  }
}

int ClaimsTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_);
}

int ClaimsTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : claimColumnCount;
}

QVariant ClaimsTableModel::data(const QModelIndex& index, int role) const {
  const bool mark = role == Qt::DecorationRole || role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole;
  if ((role != Qt::DisplayRole && !mark) || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const bool statusColumn = index.column() == static_cast<int>(ClaimColumn::status);
  if (mark && index.column() != static_cast<int>(ClaimColumn::claim) && !statusColumn) return {};
  // The workbench changes its rows before it tells; until then stay in range.
  const std::optional<ClaimPosition> found = workbench_.claimRows().find(index.row());
  if (!found) return {};
  const ClaimPosition position = *found;
  const Remittances& transactions = workbench_.transactions();
  if (position.remittance >= transactions.size()) return {};
  const List<Claim>& claims = transactions[position.remittance].claims;
  if (position.claim >= claims.size()) return {};
  if (mark && statusColumn) {
    // The claim's own status code: a comparison per painted cell.
    const StatusMark status = statusMark(claims[position.claim]);
    if (status == StatusMark::none) return {};
    if (role != Qt::DecorationRole) return qText(statusMarkText(status));
    return statusIcon(status);
  }
  if (mark) {
    // Found on the worker at load: a lookup, never a sum, per painted cell.
    const ClaimMarks marks = claimMarks(workbench_.findings(), position.remittance, position.claim);
    if (!marks.any()) return {};
    if (role != Qt::DecorationRole) return qText(claimMarksText(marks));
    return markIcon(marks.unbalanced, marks.paymentFinding());
  }
  const Claim& claim = claims[position.claim];
  return qText(claimCell(claim, index.row(), static_cast<ClaimColumn>(index.column()), masked_));
}

QIcon ClaimsTableModel::markIcon(bool unbalanced, bool paymentFinding) const {
  // The claim's own circle first, then its payment's triangle: a claim
  // with both shows both, side by side.
  QIcon& icon = markIcons_[(unbalanced ? 1u : 0u) + (paymentFinding ? 2u : 0u)];
  if (!icon.isNull()) return icon;
  const qreal size = QFontMetricsF(QGuiApplication::font()).height();
  const qreal ratio = qApp->devicePixelRatio();
  const QColor tint = tintColor(Tint::orange, QGuiApplication::palette());
  std::vector<QImage> parts;
  if (unbalanced) parts.push_back(symbolImage(Symbol::exclamationmarkCircle, tint, size, ratio));
  if (paymentFinding) parts.push_back(symbolImage(Symbol::exclamationmarkTriangle, tint, size, ratio));
  // In pixels, then drawn at the logical size each part has.
  const int side = parts.front().width();
  const int gap = side / 8;
  const auto count = static_cast<int>(parts.size());
  QImage both(count * side + (count - 1) * gap, side, QImage::Format_ARGB32_Premultiplied);
  both.fill(Qt::transparent);
  both.setDevicePixelRatio(parts.front().devicePixelRatio());
  QPainter painter(&both);
  for (int k = 0; k < count; ++k) {
    painter.drawImage(QPointF(k * (side + gap) / both.devicePixelRatio(), 0), parts[static_cast<std::size_t>(k)]);
  }
  painter.end();
  icon = QIcon(QPixmap::fromImage(both));
  return icon;
}

QIcon ClaimsTableModel::statusIcon(StatusMark mark) const {
  QIcon& icon = statusIcons_[mark == StatusMark::denied ? 0u : 1u];
  if (!icon.isNull()) return icon;
  const qreal size = QFontMetricsF(QGuiApplication::font()).height();
  // Grey, not orange: neither asks for a fix, unlike the finding marks.
  const QColor tint = secondaryColor(QGuiApplication::palette());
  const Symbol symbol = mark == StatusMark::denied ? Symbol::xmarkCircle : Symbol::arrowUturnBackward;
  icon = QIcon(QPixmap::fromImage(symbolImage(symbol, tint, size, qApp->devicePixelRatio())));
  return icon;
}

QVariant ClaimsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= claimColumnCount) {
    // Row headers come from the base class, which numbers them from 1: the row with id 0 reads 1.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  const auto column = static_cast<ClaimColumn>(section);
  switch (role) {
    case Qt::DisplayRole: return qText(claimColumnTitle(column));
    case Qt::ToolTipRole: return qText(claimColumnToolTip(column));
    default: return {};
  }
}

Qt::ItemFlags ClaimsTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
