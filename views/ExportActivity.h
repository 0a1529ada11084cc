#pragma once

// The running export's place in the window: a bar that shows how far it is
// once it takes a while, and "Cancel". The place is kept while nothing runs,
// so nothing in the window moves when they show or go.

#include <QElapsedTimer>
#include <QWidget>

class QProgressBar;
class QPushButton;
class QTimer;
class Workbench;

/// The bar and "Cancel" of the workbench's export.
class ExportActivity final : public QWidget {
  Q_OBJECT

public:
  explicit ExportActivity(Workbench& workbench, QWidget* parent = nullptr);

  /// Follows the workbench: starts the clock when an export starts, hides
  /// when it is over, and holds "Cancel" once a cancel was asked for.
  void refresh();

private:
  void tick();

  Workbench& workbench_;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* ticks_ = nullptr;
  QElapsedTimer clock_;
};
