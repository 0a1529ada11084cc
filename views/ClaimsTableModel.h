#pragma once

// The claims table: one row per claim of every loaded remittance, over an
// index into the workbench's remittances, so that an update never copies
// claims and millions of rows stay cheap.

#include <QAbstractTableModel>
#include "views/ClaimRows.h"

class Workbench;

/// Read-only rows of the claims table; row n is the claim with id n.
class ClaimsTableModel final : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit ClaimsTableModel(const Workbench& workbench, QObject* parent = nullptr);

  /// Rebuilds the row index after the loaded remittances changed.
  void transactionsChanged();
  /// Refreshes the Claim and Patient cells after "Hide identifiers" flipped.
  void maskedChanged();

  int rowCount(const QModelIndex& parent = {}) const final;
  int columnCount(const QModelIndex& parent = {}) const final;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const final;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const final;
  Qt::ItemFlags flags(const QModelIndex& index) const final;

private:
  const Workbench& workbench_;
  ClaimRowIndex rows_;
  bool masked_ = false;
};
