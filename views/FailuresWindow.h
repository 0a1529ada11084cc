#pragma once

// The list of the files that failed in the last intake: each one's
// position in its batch, file name, folder and message, in a table that can
// be selected and copied as tab-separated text.

#include <QDialog>
#include <QString>
#include <vector>

#include "app/Intake.h"

class QLabel;
class QTableView;
class FailuresModel;

/// Returns the failures as tab-separated text, one line each: position,
/// file name, folder, message. A tab or line break inside a field becomes a space.
QString failuresText(const std::vector<FileFailure>& failures);

/// A window of its own beside the main one, opened by "Show failures…".
class FailuresWindow final : public QDialog {
  Q_OBJECT

public:
  explicit FailuresWindow(QWidget* parent = nullptr);
  ~FailuresWindow() final;

  /// Shows `failures`, a copy of which the window keeps.
  void showFailures(std::vector<FileFailure> failures);

  /// Returns the selected rows as failuresText does, in list order.
  QString selectedText() const;

public slots:
  /// Puts the selected rows on the clipboard (Ctrl+C).
  void copySelected() const;
  /// Puts every row on the clipboard ("Copy All").
  void copyAll() const;

private:
  FailuresModel* model_ = nullptr;
  QLabel* summary_ = nullptr;
  QTableView* table_ = nullptr;
};
