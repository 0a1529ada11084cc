#pragma once

// Every row of the review's adjustments by reason: group, reason, claims,
// service lines, payments and amount, the provider rows after the others,
// selectable and copyable as tab-separated text. A row's "Next Claim with
// This Reason" (or Enter) asks the window to select the next claim that
// carries it.

#include <QDialog>
#include <QString>
#include <optional>
#include <string>

#include "report/Adjustments.h"

class QLabel;
class QPushButton;
class QTableView;
class AdjustmentsModel;

/// Returns the rows as tab-separated text, one line each as the table shows
/// them: group, reason, claims, service lines, payments, amount.
QString adjustmentsText(const ERAReport::AdjustmentsByReason& adjustments);

/// A window of its own beside the main one, opened by "Show all…".
class AdjustmentsWindow final : public QDialog {
  Q_OBJECT

public:
  explicit AdjustmentsWindow(QWidget* parent = nullptr);
  ~AdjustmentsWindow() final;

  /// Shows `adjustments`, a copy of which the window keeps; none says
  /// "The adjustments are too large to sum." over an empty table.
  void showAdjustments(std::optional<ERAReport::AdjustmentsByReason> adjustments);

  /// Returns the selected rows as adjustmentsText does, in table order.
  QString selectedText() const;

signals:
  /// Enter on a row of claims' adjustments, or its button: select the next
  /// claim that carries `group` and `reason`.
  void nextClaimRequested(const std::string& group, const std::string& reason);

public slots:
  /// Puts the selected rows on the clipboard (Ctrl+C).
  void copySelected() const;
  /// Puts every row on the clipboard ("Copy All").
  void copyAll() const;

private:
  void currentRowChanged();
  void requestNextClaim();

  AdjustmentsModel* model_ = nullptr;
  QLabel* summary_ = nullptr;
  QTableView* table_ = nullptr;
  QPushButton* nextClaim_ = nullptr;
};
