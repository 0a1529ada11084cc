#pragma once

// The claims table: one row per claim of every loaded remittance, over an
// index into the workbench's remittances, so that an update never copies
// claims and millions of rows stay cheap.

#include <QAbstractTableModel>
#include <QIcon>
#include <QTimer>
#include <array>
#include <cstddef>

#include "views/FindingTexts.h"

class Workbench;

/// Read-only rows of the claims table; row n is the claim with id n.
///
/// A table view keeps state for every row (its row header sets up 8 bytes
/// a row, at 10 to 25 ns a row), so the rows of a file of millions of claims
/// would hold the interface thread for tens of milliseconds if they came all
/// at once. Rows past the ones already shown arrive a step at a time, each
/// step appended at the end on a later turn of the event loop.
class ClaimsTableModel final : public QAbstractTableModel {
  Q_OBJECT

public:
  /// Rows added per step: a millisecond or two of a view's work. The paint
  /// that follows each step costs more, as the view then sums the heights of
  /// all its rows again, so a step and its paint stay within a frame.
  static constexpr std::size_t defaultRowsPerStep = std::size_t{1} << 16;

  explicit ClaimsTableModel(const Workbench& workbench, QObject* parent = nullptr);

  /// Takes the workbench's rows after the loaded remittances changed. The
  /// rows shown before stay shown; more follow step by step.
  void transactionsChanged();
  /// Refreshes the Claim and Patient cells after "Hide identifiers" flipped.
  void maskedChanged();

  /// Sets how many rows one step adds (at least one).
  void setRowsPerStep(std::size_t rows);
  /// Tells whether rows of the loaded claims are still to come.
  bool showingMore() const;

  int rowCount(const QModelIndex& parent = {}) const final;
  int columnCount(const QModelIndex& parent = {}) const final;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const final;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const final;
  Qt::ItemFlags flags(const QModelIndex& index) const final;

private:
  void showMore();
  /// The mark of a claim that does not balance, of a payment's finding, or both.
  QIcon markIcon(bool unbalanced, bool paymentFinding) const;
  /// The mark of a denied claim's or a reversal's Status cell.
  QIcon statusIcon(StatusMark mark) const;

  const Workbench& workbench_;
  std::size_t rows_ = 0;  // the workbench's rows at the last change
  std::size_t rowsPerStep_ = defaultRowsPerStep;
  std::size_t shown_ = 0;  // the rows the views know of, the first of the workbench's
  QTimer more_;
  bool masked_ = false;
  mutable std::array<QIcon, 4> markIcons_;  // by combination, made when first drawn
  mutable std::array<QIcon, 2> statusIcons_;  // denied, reversal
};
