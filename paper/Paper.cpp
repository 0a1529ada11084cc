#include "paper/Paper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QString>

#if defined(__GLIBC__)
#include <langinfo.h>  // _NL_PAPER_WIDTH
#endif

#include <algorithm>
#include <memory>

#include "paper/Layout.h"

namespace Paper {

namespace {

constexpr double fontPoints = 8;
constexpr double marginPoints = 36;
// Progress is told after this many pages.
constexpr std::uint64_t pagesPerProgress = 8;

QPageSize::PageSizeId sizeOf(PaperSize size) {
  switch (size) {
    case PaperSize::letter: return QPageSize::Letter;
    case PaperSize::a4: return QPageSize::A4;
    case PaperSize::fromLocale: break;
  }
#if defined(__GLIBC__)
  // The paper of LC_PAPER, in millimetres: 216 wide is Letter.
  const auto width = static_cast<int>(reinterpret_cast<std::intptr_t>(nl_langinfo(_NL_PAPER_WIDTH)));
  if (width > 0) return width == 216 ? QPageSize::Letter : QPageSize::A4;
#endif
  return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4;
}

// The fonts and the scale of one device.
struct Pen {
  QFont regular;
  QFont bold;
  double scale = 1;  // device units per point
};

PaperResult drawPages(const Remittances& remittances, const Scope& scope, QPagedPaintDevice& device,
                      const PaperOptions& options) {
  Pen pen;
  pen.regular = QFont(QStringLiteral("DejaVu Sans Mono"));
  pen.regular.setStyleHint(QFont::Monospace);
  pen.regular.setPointSizeF(fontPoints);
  pen.regular.setKerning(false);
  pen.bold = pen.regular;
  pen.bold.setBold(true);
  pen.scale = device.logicalDpiY() / 72.0;

  const QFontMetricsF metrics(pen.regular, &device);
  LayoutOptions layout;
  layout.masked = options.masked;
  layout.made = options.made.empty()
                    ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString()
                    : options.made;
  const QPageLayout pageLayout = device.pageLayout();
  const QRectF paint = pageLayout.paintRect(QPageLayout::Point);
  const QRectF full = pageLayout.fullRect(QPageLayout::Point);
  const double printerMargin = std::min({paint.left() - full.left(), paint.top() - full.top(),
                                         full.right() - paint.right(), full.bottom() - paint.bottom()});
  PageGeometry& geometry = layout.geometry;
  geometry.width = paint.width();
  geometry.height = paint.height();
  geometry.margin = std::max(0.0, marginPoints - std::max(0.0, printerMargin));
  geometry.advance = metrics.horizontalAdvance(QLatin1Char('0')) / pen.scale;
  geometry.lineHeight = metrics.lineSpacing() / pen.scale;
  geometry.ascent = metrics.ascent() / pen.scale;

  const std::size_t total = pageCount(remittances, scope, layout);
  QPainter painter;
  if (!painter.begin(&device)) return PaperResult::failed;
  QPen rule(Qt::black);
  rule.setWidthF(0.5 * pen.scale);
  painter.setPen(rule);
  std::uint64_t done = 0;
  bool failed = false;
  const LayoutEnd end = layOut(remittances, scope, layout, total, [&](Page&& page) {
    if (done > 0 && !device.newPage()) {
      failed = true;
      return false;
    }
    const double k = pen.scale;
    for (const Rule& r : page.rules) painter.drawLine(QPointF(r.x1 * k, r.y1 * k), QPointF(r.x2 * k, r.y2 * k));
    for (const TextRun& run : page.runs) {
      painter.setFont(run.bold ? pen.bold : pen.regular);
      painter.drawText(QPointF(run.x * k, run.y * k), QString::fromStdString(run.text));
    }
    ++done;
    if (options.progress && (done % pagesPerProgress == 0) && done != total) return options.progress({done, total});
    return true;
  });
  const bool ended = painter.end();
  if (failed) return PaperResult::failed;
  if (end.stopped) return PaperResult::stopped;
  if (options.progress && !options.progress({done, total})) return PaperResult::stopped;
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
  writer.setCreator(QStringLiteral("Quillfen"));
  writer.setTitle(QStringLiteral("Remittance"));
  writer.setPageLayout(QPageLayout(QPageSize(sizeOf(options.size)), QPageLayout::Portrait, QMarginsF(),
                                   QPageLayout::Point));
  return drawPages(remittances, scope, writer, options);
}

PaperResult draw(const Remittances& remittances, const Scope& scope, QPagedPaintDevice& device,
                 const PaperOptions& options) {
  return drawPages(remittances, scope, device, options);
}

}  // namespace Paper
