/*
 * Puts a review on paper, either as a PDF file or on a paged device of Qt. Both ways take the
 * page's size and the font's measures from a Qt device, turn them into points and leave the page
 * breaking to the layout. The PDF goes to its own writer when both fonts can be embedded;
 * otherwise it takes the path that devices take, which counts the pages and then paints them one
 * by one. A progress callback returning false ends the painting as stopped, which is kept apart
 * from failed.
 */
#include "paper/Paper.h"

#include <QBuffer>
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
#include <QGlyphRun>
#include <QRawFont>
#include <QString>

#if defined(__GLIBC__)
#include <langinfo.h>  // _NL_PAPER_WIDTH
#endif

#include <algorithm>
#include <memory>
#include <string_view>
#include <thread>

#include "paper/Layout.h"
#include "paper/PdfFile.h"
#include "paper/PdfFont.h"
#include "paper/PdfPages.h"

namespace Paper {

namespace {

// The measured font, the painted glyphs and the PDF job all take their size from here, so that
// text fits the grid it was laid out on.
constexpr double fontPoints = 8;
// Counted from the paper's edge; layoutFor takes off what the device already leaves blank.
constexpr double marginPoints = 36;
// Progress is told after this many pages.
constexpr std::uint64_t pagesPerProgress = 8;
// Threads that make a PDF's pages, besides the one that writes them: each
// one's malloc arena adds to the peak, and past this they gain little.
constexpr unsigned maxWorkers = 12;

// A size the caller names wins; only fromLocale goes on to ask the system.
QPageSize::PageSizeId sizeOf(PaperSize size) {
  switch (size) {
    case PaperSize::letter: return QPageSize::Letter;
    case PaperSize::a4: return QPageSize::A4;
    case PaperSize::fromLocale: break;
  }
#if defined(__GLIBC__)
  // The paper of LC_PAPER, in millimetres: 216 wide is Letter.
  const auto width = static_cast<int>(reinterpret_cast<std::intptr_t>(nl_langinfo(_NL_PAPER_WIDTH)));
  // Any other positive width, such as 210, means A4; zero or less falls through to Qt's locale.
  if (width > 0) return width == 216 ? QPageSize::Letter : QPageSize::A4;
#endif
  return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4;
}

// The fonts and the scale of one device.
struct Pen {
  QFont regular;
  QFont bold;
  // At 1200 dots per inch this is 1200 / 72, about 16.7.
  double scale = 1;  // device units per point
};

// One font's glyphs, placed on the grid without shaping: every character
// has the font's one advance, and a review draws hundreds of thousands of
// lines, each of which shaping would lay out again.
class GridFont {
public:
  // `pixels` and `advance` are in device units, not points. The ASCII glyphs are looked up once
  // here, so that run() only reads a table for them.
  GridFont(const QFont& font, double pixels, double advance) : font_(QRawFont::fromFont(font)), advance_(advance) {
    font_.setPixelSize(pixels);
    for (char32_t c = 0; c < 128; ++c) {
      // Control characters get the space's glyph: they take up a column without drawing a
      // missing-glyph box.
      const QChar character(static_cast<char16_t>(c < 0x20 || c == 0x7F ? U' ' : c));
      font_.glyphIndexesForChars(&character, 1, &ascii_[c], &count_);
    }
  }

  /// Makes the glyphs of `text` at their places from (0, 0).
  const QGlyphRun& run(std::string_view text) {
    // The result is a member that the next call overwrites, so it must be drawn before run() is
    // called again.
    indexes_.clear();
    positions_.clear();
    double x = 0;
    std::size_t i = 0;
    while (i < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x80) {
        // A space moves on one column without a glyph: "ab c" puts its glyphs at 0, 1 and 3
        // advances.
        if (byte != ' ') {
          indexes_.push_back(ascii_[byte]);
          positions_.push_back(QPointF(x, 0));
        }
        ++i;
      } else {
        // Takes the lead byte with its continuation bytes, so a two-byte "é" fills one column, not
        // two. Starting at i + 1 also moves past a stray continuation byte, so the loop ends on
        // malformed text.
        std::size_t end = i + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) ++end;
        const QString character = QString::fromUtf8(text.data() + i, static_cast<qsizetype>(end - i));
        // Should one character give several glyphs, they share one place and the columns after it
        // do not shift.
        for (const quint32 glyph : font_.glyphIndexesForString(character)) {
          indexes_.push_back(glyph);
          positions_.push_back(QPointF(x, 0));
        }
        i = end;
      }
      x += advance_;
    }
    glyphs_.setRawFont(font_);
    glyphs_.setGlyphIndexes(indexes_);
    glyphs_.setPositions(positions_);
    return glyphs_;
  }

private:
  QRawFont font_;
  double advance_;
  quint32 ascii_[128] = {};
  // Room for one glyph going in, the number found coming out.
  int count_ = 1;
  QList<quint32> indexes_;
  QList<QPointF> positions_;
  QGlyphRun glyphs_;
};

// `k` turns points into device units. The run's y is a baseline, which is also where Qt places a
// glyph run.
void drawRun(QPainter& painter, GridFont& font, const TextRun& run, double k) {
  painter.drawGlyphRun(QPointF(run.x * k, run.y * k), font.run(run.text));
}

Pen penFor(const QPaintDevice& device) {
  Pen pen;
  pen.regular = QFont(QStringLiteral("DejaVu Sans Mono"));
  pen.regular.setStyleHint(QFont::Monospace);
  pen.regular.setPointSizeF(fontPoints);
  // Kerning would move pairs of letters off the grid's single advance.
  pen.regular.setKerning(false);
  pen.bold = pen.regular;
  pen.bold.setBold(true);
  pen.scale = device.logicalDpiY() / 72.0;
  return pen;
}

// The layout on the device's page, in the font's measures there.
LayoutOptions layoutFor(const QPagedPaintDevice& device, const Pen& pen, const PaperOptions& options) {
  // Measured against the device, these come in its units; dividing by the scale below brings them
  // back to points.
  const QFontMetricsF metrics(pen.regular, &device);
  LayoutOptions layout;
  layout.masked = options.masked;
  layout.made = options.made.empty()
                    ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString()
                    : options.made;
  const QPageLayout pageLayout = device.pageLayout();
  const QRectF paint = pageLayout.paintRect(QPageLayout::Point);
  const QRectF full = pageLayout.fullRect(QPageLayout::Point);
  // The narrowest of the four strips the device leaves unprinted. The layout covers only the
  // printable area, so this comes off the margin: a strip of 12 points leaves 24 to add, and one
  // of 40 leaves none.
  const double printerMargin = std::min({paint.left() - full.left(), paint.top() - full.top(),
                                         full.right() - paint.right(), full.bottom() - paint.bottom()});
  PageGeometry& geometry = layout.geometry;
  geometry.width = paint.width();
  geometry.height = paint.height();
  geometry.margin = std::max(0.0, marginPoints - std::max(0.0, printerMargin));
  geometry.advance = metrics.horizontalAdvance(QLatin1Char('0')) / pen.scale;
  geometry.lineHeight = metrics.lineSpacing() / pen.scale;
  geometry.ascent = metrics.ascent() / pen.scale;
  return layout;
}

PaperResult drawPages(const Remittances& remittances, const Scope& scope, QPagedPaintDevice& device,
                      const PaperOptions& options) {
  const Pen pen = penFor(device);
  const LayoutOptions layout = layoutFor(device, pen, options);
  const PageGeometry& geometry = layout.geometry;
  // A first pass over the whole scope, as each page's head states the total.
  const std::size_t total = pageCount(remittances, scope, layout);
  QPainter painter;
  if (!painter.begin(&device)) return PaperResult::failed;
  GridFont regular(pen.regular, fontPoints * pen.scale, geometry.advance * pen.scale);
  // The bold font is set at the regular one's advance, so bold and plain lines share their
  // columns.
  GridFont bold(pen.bold, fontPoints * pen.scale, geometry.advance * pen.scale);
  QPen rule(Qt::black);
  rule.setWidthF(0.5 * pen.scale);
  painter.setPen(rule);
  std::uint64_t done = 0;
  bool failed = false;
  const LayoutEnd end = layOut(remittances, scope, layout, total, [&](Page&& page) {
    // The painter begins on an open page, so a new one is asked for only from the second page on:
    // three pages take two calls. The flag is needed because a false return alone would read as
    // the caller's stop.
    if (done > 0 && !device.newPage()) {
      failed = true;
      return false;
    }
    const double k = pen.scale;
    for (const Rule& r : page.rules) painter.drawLine(QPointF(r.x1 * k, r.y1 * k), QPointF(r.x2 * k, r.y2 * k));
    for (const TextRun& run : page.runs) drawRun(painter, run.bold ? bold : regular, run, k);
    ++done;
    // The last page is left out here and told below, once the painter has ended: 16 pages are told
    // at 8 in this place and at 16 there.
    if (options.progress && (done % pagesPerProgress == 0) && done != total) return options.progress({done, total});
    return true;
  });
  // Ended before any result is returned, so a stopped or failed drawing is closed too.
  const bool ended = painter.end();
  if (failed) return PaperResult::failed;
  if (end.stopped) return PaperResult::stopped;
  // A refusal here still counts as stopped, though every page has been drawn.
  if (options.progress && !options.progress({done, total})) return PaperResult::stopped;
  return ended ? PaperResult::written : PaperResult::failed;
}

}  // namespace

// Written straight to the file, on threads of its own, when the font's
// program can be read; else drawn through Qt's PDF engine.
PaperResult pdf(const Remittances& remittances, const Scope& scope, const std::filesystem::path& file,
                const PaperOptions& options) {
  std::unique_ptr<QGuiApplication> own;
  char name[] = "quillfen";
  char* argv[] = {name, nullptr};
  int argc = 1;
  // Qt's fonts need a QGuiApplication. A caller without an application gets one for this call, on
  // the offscreen platform so that no display is needed.
  if (QCoreApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    own = std::make_unique<QGuiApplication>(argc, argv);
  }
  // With no margins the printable area is the full page, and layoutFor applies the whole of
  // marginPoints.
  const QPageLayout page(QPageSize(sizeOf(options.size)), QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
  // The font's measures as Qt's PDF engine takes them, so both ways lay out the same pages.
  QBuffer nowhere;
  // Serves only to be measured; nothing is painted on it.
  QPdfWriter measure(&nowhere);
  measure.setPageLayout(page);
  const Pen pen = penFor(measure);
  detail::PdfJob job;
  job.layout = layoutFor(measure, pen, options);
  job.font = {fontPoints, job.layout.geometry.advance};
  const QRectF full = page.fullRect(QPageLayout::Point);
  job.width = full.width();
  job.height = full.height();
  // The job keeps pointers to these two fonts, so they must last until writePdf returns.
  const detail::EmbeddedFont regular = detail::embeddedFont(QRawFont::fromFont(pen.regular));
  const detail::EmbeddedFont bold = detail::embeddedFont(QRawFont::fromFont(pen.bold));
  job.regular = &regular;
  job.bold = &bold;
  // Leaves one processor for the writing thread: 8 give 7 workers, 32 are capped at 12, and 1 or
  // an unknown count gives 0. A number set by the caller is passed on uncapped.
  job.workers = options.pdfThreads.value_or(std::min(maxWorkers, std::max(1u, std::thread::hardware_concurrency()) - 1));
  job.progress = options.progress;
  const bool direct = !regular.program.empty() && !bold.program.empty();

  PdfFile out(file);
  if (out.reason()) {
    if (options.reason != nullptr) *options.reason = out.reason();
    return PaperResult::failed;
  }
  PaperResult result = PaperResult::failed;
  if (direct) {
    result = detail::writePdf(remittances, scope, job, [&out](std::string_view bytes) {
      // A short write counts as a failed one.
      return out.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    });
  } else {
    // The writer puts out the file's last part when it goes: before finish().
    QPdfWriter writer(&out);
    writer.setCreator(QStringLiteral("Quillfen"));
    writer.setTitle(QStringLiteral("Remittance"));
    writer.setPageLayout(page);
    result = drawPages(remittances, scope, writer, options);
  }
  // Called whatever the result, and after both ways of writing. A failure here turns written into
  // failed, while stopped stays stopped.
  const bool finished = out.finish();
  if (result == PaperResult::failed || (result == PaperResult::written && !finished)) {
    result = PaperResult::failed;
    // The caller's reason is left untouched when the file itself has none to give, as when only
    // the painting failed.
    if (options.reason != nullptr && out.reason()) *options.reason = out.reason();
  }
  return result;
}

// The paper is the device's own: options.size, pdfThreads and reason play no part here.
PaperResult draw(const Remittances& remittances, const Scope& scope, QPagedPaintDevice& device,
                 const PaperOptions& options) {
  return drawPages(remittances, scope, device, options);
}

}  // namespace Paper
