/*
 * Polls the running export on a timer and turns its counts into a progress bar. refresh() reads
 * the workbench's state and starts or stops the timer; tick() then reads the progress and shows
 * the bar and button after a delay. A click on the button just asks the workbench to cancel, and
 * the widgets go when a later refresh() finds the export over.
 */
#include "views/ExportActivity.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "app/Workbench.h"

namespace {

// A quick export shows nothing; one that takes longer shows how far it is.
constexpr int delayMs = 500;
constexpr int tickMs = 100;
constexpr int steps = 1000;

}  // namespace

ExportActivity::ExportActivity(Workbench& workbench, QWidget* parent) : QWidget(parent), workbench_(workbench) {
  setObjectName(QStringLiteral("exportActivity"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("exportProgress"));
  bar_->setAccessibleName(QStringLiteral("Export progress"));
  bar_->setRange(0, 0);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancelExportButton"));
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  cancel_->setAccessibleDescription(QStringLiteral("Stops the export; nothing is written (Escape)."));
  cancel_->setToolTip(QStringLiteral("Stop the export; nothing is written (Esc)"));
  cancel_->setAutoDefault(false);
  row->addWidget(bar_, 1, Qt::AlignVCenter);
  row->addWidget(cancel_);
  // Hidden, the two keep their room, so the line they sit in never changes.
  for (QWidget* part : {static_cast<QWidget*>(bar_), static_cast<QWidget*>(cancel_)}) {
    QSizePolicy policy = part->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    part->setSizePolicy(policy);
    part->setVisible(false);
  }
  const QFontMetrics metrics(font());
  bar_->setFixedWidth(metrics.averageCharWidth() * 18);
  bar_->setMaximumHeight(metrics.height() + 4);
  ticks_ = new QTimer(this);
  ticks_->setInterval(tickMs);
  connect(ticks_, &QTimer::timeout, this, &ExportActivity::tick);
  connect(cancel_, &QPushButton::clicked, this, [this] { workbench_.cancelExport(); });
}

void ExportActivity::refresh() {
  if (!workbench_.exporting()) {
    ticks_->stop();
    bar_->setVisible(false);
    cancel_->setVisible(false);
    return;
  }
  // A running timer means this export was already met, so repeated calls leave the clock alone;
  // restarting it would put off the bar each time. The bar goes back to busy because the last
  // export may have left it at 0 to 1000.
  if (!ticks_->isActive()) {
    clock_.start();
    bar_->setRange(0, 0);
    ticks_->start();
  }
  cancel_->setEnabled(!workbench_.exportCancelled());
}

void ExportActivity::tick() {
  const std::optional<ExportProgress> progress = workbench_.exportProgress();
  // No progress to read may mean the export has ended, so refresh() decides whether to stop the
  // timer.
  if (!progress) {
    refresh();
    return;
  }
  if (clock_.elapsed() < delayMs) return;
  // A zero total must not reach the division below.
  if (progress->total == 0) {
    bar_->setRange(0, 0);  // not counted yet
  } else {
    bar_->setRange(0, steps);
    // Scaled because the bar takes int values while the counts are 64-bit: 3 of 8 gives 3 * 1000 /
    // 8 = 375. The cap keeps the value within the range if done runs past total.
    const std::uint64_t done = std::min(progress->done, progress->total);
    bar_->setValue(static_cast<int>(done * steps / progress->total));
  }
  bar_->setVisible(true);
  cancel_->setVisible(true);
}
