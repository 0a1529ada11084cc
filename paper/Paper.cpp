#include "paper/Paper.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <memory>

namespace Paper {

namespace {

// Placeholder pages until the layout lands: one line per payment.
PaperResult drawPages(const Remittances& remittances, const Scope& scope, QPagedPaintDevice& device,
                      const PaperOptions& options) {
  QPainter painter;
  if (!painter.begin(&device)) return PaperResult::failed;
  const std::size_t first = scope.kind == Scope::Kind::review ? 0 : scope.remittance;
  const std::size_t last = scope.kind == Scope::Kind::review ? remittances.size() : scope.remittance + 1;
  int y = 100;
  for (std::size_t r = first; r < last && r < remittances.size(); ++r) {
    painter.drawText(100, y, QStringLiteral("Payment %1").arg(r + 1));
    y += 200;
  }
  const bool ended = painter.end();
  if (options.progress && !options.progress({1, 1})) return PaperResult::stopped;
  return ended ? PaperResult::written : PaperResult::failed;
}

}  // namespace

PaperResult pdf(const Remittances& remittances, const Scope& scope, const std::filesystem::path& file,
                const PaperOptions& options) {
  std::unique_ptr<QGuiApplication> own;
  char name[] = "quillfen";
  char* argv[] = {name, nullptr};
  int argc = 1;
  if (QCoreApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    own = std::make_unique<QGuiApplication>(argc, argv);
  }
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setPageSize(QPageSize(options.size == PaperSize::a4 ? QPageSize::A4 : QPageSize::Letter));
  return drawPages(remittances, scope, writer, options);
}

PaperResult draw(const Remittances& remittances, const Scope& scope, QPagedPaintDevice& device,
                 const PaperOptions& options) {
  return drawPages(remittances, scope, device, options);
}

}  // namespace Paper
