// window_bench: the real window over a real Workbench with the real thread-pool
// intake, offscreen, loading files made by the generator. Each file (or
// batch of files) is measured in child processes of its own: one that only
// opens it as the program does, for the memory the program holds, then one
// for the times, whose own scan, exports and Find would otherwise be taken
// for the window's memory.
//
//   window_bench [--only NAME]... [--list]
//
// A stall is the longest gap between the ticks of a 1 ms timer on the
// interface thread. Every timed action ends with a synchronous repaint of the
// whole window, so a figure is what the user waits for, drawing included.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/LargePages.h"
#include "app/QtServices.h"
#include "app/Workbench.h"
#include "bench/Generator.h"
#include "desktop/QuillfenApp.h"
#include "report/ERAReport.h"
#include "views/AdjustmentsWindow.h"
#include "views/ClaimMatch.h"
#include "views/ClaimSearch.h"
#include "views/DetailsView.h"
#include "views/MainWindow.h"
#include "views/PaperDialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Scenario {
  std::string name;
  std::string description;
  ERAGenerator::Options options;
  // When not 0: instead of one generated file, a batch of files of this
  // many claims in all, each with every text Find reads.
  std::size_t findClaims = 0;
};

std::vector<Scenario> scenarios() {
  auto options = [](std::size_t transactions, std::size_t nameLength = 0, std::size_t triples = 0) {
    ERAGenerator::Options o;
    o.size = ERAGenerator::maximumSize;
    o.transactions = transactions;
    o.patientNameLength = nameLength;
    o.casTriples = triples;
    return o;
  };
  // Written on one line, as generate-835 --shape NAME --single-line writes them.
  auto shape = [](ERAGenerator::Shape s) {
    ERAGenerator::Options o;
    o.size = ERAGenerator::maximumSize;
    o.shape = s;
    o.lineBreaks = false;
    return o;
  };
  std::vector<Scenario> list{
      {"find/1000000_claims", "1,000,000 claims with names, identifiers and traces, in five files", {}, 1'000'000},
      {"32MiB/100_transaction_sets", "a realistic file just under the limit", options(100)},
      {"32MiB/10000_transaction_sets", "10,000 payments in one file", options(10'000)},
      {"hostile/30MB_patient_name", "one claim whose patient name is 30 MB long", options(1, 30'000'000)},
      {"hostile/300000_transaction_sets", "300,000 tiny payments", options(300'000)},
      {"hostile/100000_CAS_triples", "one claim with 100,000 adjustments", options(1, 0, 100'000)},
      {"hostile/minimal-claims", "CLP*C*1*1*1~ repeated", shape(ERAGenerator::Shape::minimalClaims)},
      {"hostile/service-lines", "one claim, SVC*HC:1*1*1~ repeated", shape(ERAGenerator::Shape::serviceLines)},
      {"hostile/cas-segments", "one claim, CAS segments of six triples repeated",
       shape(ERAGenerator::Shape::casSegments)},
      {"hostile/plb-segments", "PLB segments of six pairs repeated", shape(ERAGenerator::Shape::providerSegments)},
      {"hostile/ref-separators", "one REF segment of element separators",
       shape(ERAGenerator::Shape::referenceElements)},
      {"hostile/one-cas", "one claim with one CAS segment of triples", shape(ERAGenerator::Shape::oneCasSegment)},
      {"hostile/one-plb", "one PLB segment of pairs", shape(ERAGenerator::Shape::onePlbSegment)},
  };
  // The table: every segment at every level, and the least set at every envelope level.
  for (const ERAGenerator::Shape s : ERAGenerator::allShapes) {
    if (s < ERAGenerator::Shape::headerTRN) continue;  // listed above
    const std::string_view segment = ERAGenerator::shapeSegment(s);
    std::string description = segment.empty() ? std::string() : std::string(segment) + "~ repeated, ";
    description += ERAGenerator::shapeDescription(s);
    list.push_back({"hostile/" + std::string(ERAGenerator::shapeName(s)), std::move(description), shape(s)});
  }
  return list;
}

/// A size from /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or 0.
long statusKiB(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return 0;
}

/// The peak resident size since the last forgetPeak(), or since the start.
long peakResidentKiB() {
  if (const long peak = statusKiB("VmHWM:"); peak != 0) return peak;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

/// Starts the peak again from the resident size now, so that the scan's
/// copy of the file, freed before the import, is not taken for its peak.
/// False where the system keeps the peak.
bool forgetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

/// The resident size now (VmRSS), which falls again when memory is returned.
long residentKiB() { return statusKiB("VmRSS:"); }

/// The row of the claim with the most service lines and adjustments, the
/// one whose details cost most to show; rows list every claim in order.
struct LargestClaim {
  int row = -1;
  std::size_t services = 0;
  std::size_t adjustments = 0;
};

LargestClaim largestClaim(const Remittances& transactions) {
  LargestClaim largest;
  int row = 0;
  for (const Remittance& remittance : transactions) {
    for (const Claim& claim : remittance.claims) {
      std::size_t adjustments = claim.adjustments.size();
      for (const Service& service : claim.services) adjustments += service.adjustments.size();
      if (largest.row < 0 || claim.services.size() + adjustments > largest.services + largest.adjustments) {
        largest = {row, claim.services.size(), adjustments};
      }
      ++row;
    }
  }
  return largest;
}

// ---------------------------------------------------------------------------
// Figures

struct Series {
  std::vector<double> values;

  void add(double ms) { values.push_back(ms); }
  double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
  double median() const { return quantile(0.5); }
  double quantile(double q) const {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
  }
};

int missed = 0;

void figure(const char* label, double ms, std::optional<double> target = std::nullopt) {
  std::printf("  %-58s %9.1f ms", label, ms);
  if (target) {
    const bool met = ms < *target;
    if (!met) ++missed;
    std::printf("   target < %g ms: %s", *target, met ? "met" : "MISSED");
  }
  std::printf("\n");
}

void series(const char* label, const Series& s, std::optional<double> target = std::nullopt) {
  std::printf("  %-58s median %7.1f ms, max %7.1f ms (%zu runs)", label, s.median(), s.max(), s.values.size());
  if (target) {
    const bool met = s.max() < *target;
    if (!met) ++missed;
    std::printf("   target < %g ms: %s", *target, met ? "met" : "MISSED");
  }
  std::printf("\n");
}

/// For many runs on a shared machine: the 95th percentile is held to the
/// target, the maximum is shown beside it.
void series95(const char* label, const Series& s, double target) {
  const bool met = s.quantile(0.95) < target;
  if (!met) ++missed;
  std::printf("  %-58s median %7.1f ms, 95%% %7.1f ms, max %7.1f ms (%zu runs)   target (95%%) < %g ms: %s\n", label,
              s.median(), s.quantile(0.95), s.max(), s.values.size(), target, met ? "met" : "MISSED");
}

void note(const std::string& text) { std::printf("  %s\n", text.c_str()); }

/// A figure over the plain scan of the same bytes, which drifts with the machine as the figure does.
void ratio(const char* label, double ms, double scanMs) {
  std::printf("  %-58s %9.2f x\n", label, scanMs > 0 ? ms / scanMs : 0.0);
}

/// The time of one plain pass over `file`'s bytes (read whole, then each
/// segment terminator counted): what every other figure is measured against.
///
/// The bytes go into a buffer of the intake's own kind, mapped and unmapped
/// beside the heap: a block of the heap this large, once freed, would raise
/// the allocator's threshold for mapping blocks of their own, and every
/// later figure of this process would then be of another heap than the
/// program's.
double plainScanMs(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(file, error));
  if (error || size == 0) return 0;
  TextBuffer bytes = fileBuffer(size);
  std::ifstream in(file, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.setSize(static_cast<std::size_t>(in.gcount()));
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    const Clock::time_point start = Clock::now();
    std::size_t count = 0;
    for (const char* p = bytes.view().data(), *end = p + bytes.size();
         (p = static_cast<const char*>(std::memchr(p, '~', static_cast<std::size_t>(end - p)))) != nullptr; ++p) {
      ++count;
    }
    const double ms = millisecondsBetween(start, Clock::now());
    if (count == 0) std::fprintf(stderr, "window_bench: no segment terminator in the input\n");
    best = run == 0 ? ms : std::min(best, ms);
  }
  return best;
}

struct ExportCase {
  const char* label;
  bool redacted;
  ReportFormat format;
  std::optional<double> targetMs;  // from the click to the status
  std::optional<PaperChoice> paper = std::nullopt;  // "Export PDF…" of this part instead of the report
};

std::vector<ExportCase> exportCases() {
  return {
      {"\"Export CSV…\"", false, ReportFormat::csv, 1000.0},
      {"\"Export CSV…\" with identifiers hidden (redacted)", true, ReportFormat::csv, 1000.0},
      {"\"Export CSV…\" as a workbook (.xlsx)", false, ReportFormat::workbook, std::nullopt},
      {"\"Export PDF…\" of every payment", false, ReportFormat::csv, std::nullopt, PaperChoice::review},
      {"\"Export PDF…\" of the first claim", false, ReportFormat::csv, 200.0, PaperChoice::claim},
  };
}

// ---------------------------------------------------------------------------
// The interface thread's pulse

/// Ticks every millisecond on the interface thread and keeps the longest
/// gap between two ticks: how long the thread did not get to its events.
class Ticker {
public:
  Ticker() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
  }

  void start() {
    restart(Clock::now());
    timer_.start();
  }
  void stop() { timer_.stop(); }

  /// Ends a phase at `now`: returns its longest gap, counting the open one.
  double cut(Clock::time_point now) {
    const double longest = std::max(longest_, millisecondsBetween(last_, now));
    restart(now);
    return longest;
  }

  int ticks() const { return ticks_; }

private:
  void restart(Clock::time_point now) {
    last_ = now;
    longest_ = 0;
    ticks_ = 0;
  }
  void tick() {
    const Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, millisecondsBetween(last_, now));
    last_ = now;
    ++ticks_;
  }

  QTimer timer_;
  Clock::time_point last_;
  double longest_ = 0;
  int ticks_ = 0;
};

/// Calls back once every watched widget has painted since `arm`.
class PaintWatch final : public QObject {
public:
  /// Counts the paints of `widget`; with `awaited`, `arm` waits for it too.
  void watch(QWidget* widget, bool awaited) {
    widget->installEventFilter(this);
    if (awaited) watched_.push_back(widget);
  }
  void arm(std::function<void()> allPainted) {
    allPainted_ = std::move(allPainted);
    painted_.assign(watched_.size(), false);
  }
  int paints(const QWidget* widget) const {
    return static_cast<int>(std::count(paintLog_.begin(), paintLog_.end(), widget));
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) final {
    if (event->type() != QEvent::Paint) return false;
    paintLog_.push_back(watched);
    const auto found = std::find(watched_.begin(), watched_.end(), watched);
    if (!allPainted_ || found == watched_.end()) return false;
    painted_[static_cast<std::size_t>(found - watched_.begin())] = true;
    if (std::all_of(painted_.begin(), painted_.end(), [](bool p) { return p; })) {
      // Runs once the paint that is being delivered now has finished.
      QMetaObject::invokeMethod(this, std::exchange(allPainted_, {}), Qt::QueuedConnection);
    }
    return false;
  }

private:
  std::vector<QObject*> watched_;
  std::vector<bool> painted_;
  std::vector<const QObject*> paintLog_;
  std::function<void()> allPainted_;
};

/// Runs the event loop for `ms` and returns the longest stall meanwhile.
double idleStall(Ticker& ticker, int ms) {
  QEventLoop loop;
  ticker.start();
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  const double stall = ticker.cut(Clock::now());
  ticker.stop();
  return stall;
}

/// Times `action` followed by a synchronous repaint of the whole window.
double timedWithRepaint(QWidget& window, const std::function<void()>& action, double* beforeRepaint = nullptr) {
  const Clock::time_point start = Clock::now();
  action();
  if (beforeRepaint != nullptr) *beforeRepaint = millisecondsBetween(start, Clock::now());
  window.repaint();
  return millisecondsBetween(start, Clock::now());
}

struct AdjustmentFigures {
  double section = 0;    // the section's lines, made from the table
  double showAll = 0;    // "Show all…" opened again, repainted
  double nextClaim = 0;  // the longest "Next Claim with This Reason", repainted
};

/// Times the section of the adjustments by reason, its table and the search
/// for the next claim with a reason; prints the figures.
AdjustmentFigures adjustmentFigures(MainWindow& window, Workbench& workbench) {
  AdjustmentFigures figures;
  // The figures after these start from the selection and the focus found here.
  const std::optional<std::int64_t> selected = workbench.selected();
  struct Restore {
    MainWindow& window;
    Workbench& workbench;
    std::optional<std::int64_t> selected;
    ~Restore() {
      workbench.setSelected(selected);
      window.activateWindow();
      window.repaint();
    }
  } restore{window, workbench, selected};
  const std::optional<ERAReport::AdjustmentsByReason>& table = workbench.adjustments();
  note(table ? std::to_string(table->reasons.size()) + " adjustment reason(s), " +
                   std::to_string(table->providers.size()) + " provider reason(s)"
             : std::string("the adjustments are too large to sum"));
  Series section;
  for (int i = 0; i < 20; ++i) {
    const Clock::time_point start = Clock::now();
    const std::vector<DetailItem> head = reconciliationHeadItems(workbench.findings(), table);
    section.add(millisecondsBetween(start, Clock::now()));
    if (head.size() < 2) std::fprintf(stderr, "window_bench: the panel's head lost its lines\n");
  }
  series("the adjustments' section made from the table", section, 16.0);
  figures.section = section.max();

  auto* details = window.findChild<DetailsView*>(QStringLiteral("details"));
  if (details == nullptr) return figures;
  const double firstOpen = timedWithRepaint(window, [&] { emit details->linkActivated(); });
  auto* opened = window.findChild<AdjustmentsWindow*>(QStringLiteral("adjustmentsWindow"));
  if (opened == nullptr) {
    std::fprintf(stderr, "window_bench: \"Show all\u2026\" opened nothing\n");
    ++missed;
    return figures;
  }
  figure("\"Show all\u2026\": the table made, shown and repainted", firstOpen, 50.0);
  opened->hide();
  Series again;
  for (int i = 0; i < 5; ++i) {
    again.add(timedWithRepaint(*opened, [&] { emit details->linkActivated(); }));
    opened->hide();
  }
  series("\"Show all\u2026\" again: every row shown and repainted", again, 16.0);
  figures.showAll = again.max();

  // The reason on the fewest claims walks furthest; from the last row, round the review.
  if (table && !table->reasons.empty() && workbench.claimRows().size() > 0) {
    const auto rarest = std::min_element(table->reasons.begin(), table->reasons.end(),
                                         [](const auto& a, const auto& b) { return a.claims < b.claims; });
    Series walks;
    for (int i = 0; i < 3; ++i) {
      workbench.setSelected(static_cast<std::int64_t>(workbench.claimRows().size() - 1));
      window.repaint();
      walks.add(timedWithRepaint(window, [&] {
        const std::optional<std::int64_t> row = nextClaimWithReason(
            workbench.claimRows(), workbench.transactions(), rarest->group, rarest->reason, workbench.selected());
        if (row) workbench.setSelected(row);
      }));
    }
    note("the rarest reason: " + rarest->group + " " + rarest->reason + " on " + std::to_string(rarest->claims) +
         " claim(s)");
    series("\"Next Claim with This Reason\", the rarest, repainted", walks);
    // The bound: a reason that no claim carries is looked for on every claim once.
    const Clock::time_point start = Clock::now();
    const std::optional<std::int64_t> none = nextClaimWithReason(workbench.claimRows(), workbench.transactions(),
                                                                 "\x01", "\x01", std::nullopt);
    const double lap = millisecondsBetween(start, Clock::now());
    if (none) std::fprintf(stderr, "window_bench: a claim carries a reason that none has\n");
    figure("  the whole review walked once (a reason on no claim)", lap);
    figures.nextClaim = std::max(walks.max(), lap);
  }
  return figures;
}

struct ScrollFigures {
  Series pages;
  double toEnd = 0;
  double toStart = 0;
};

ScrollFigures scrollThrough(QWidget& window, QAbstractScrollArea* area, int maximumPages) {
  ScrollFigures figures;
  QScrollBar* bar = area->verticalScrollBar();
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  window.repaint();
  for (int page = 0; page < maximumPages && bar->value() < bar->maximum(); ++page) {
    figures.pages.add(timedWithRepaint(window, [bar] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
  }
  figures.toEnd = timedWithRepaint(window, [bar] { bar->triggerAction(QAbstractSlider::SliderToMaximum); });
  figures.toStart = timedWithRepaint(window, [bar] { bar->triggerAction(QAbstractSlider::SliderToMinimum); });
  return figures;
}

void reportScroll(const char* what, const ScrollFigures& figures) {
  if (figures.pages.values.empty()) {
    note(std::string(what) + ": fits in view, nothing to scroll");
  } else {
    series95((std::string(what) + ": one page down, repainted").c_str(), figures.pages, 16.0);
  }
  figure((std::string(what) + ": to the end, repainted").c_str(), figures.toEnd, 50.0);
  figure((std::string(what) + ": back to the top, repainted").c_str(), figures.toStart, 50.0);
}

// ---------------------------------------------------------------------------
// The claims Find reads

/// Writes `claims` claims over files of at most `perFile` claims in
/// `folder`, each claim with a control, a payer's control, patient and
/// subscriber names and IDs and a policy, each payment with a trace; every
/// payment balances. Returns the files in order.
std::vector<std::filesystem::path> writeFindFiles(const std::filesystem::path& folder, std::size_t claims,
                                                  std::size_t perFile = 200'000) {
  static constexpr std::string_view lastNames[] = {"SAMPLE", "EXAMPLE", "TESTER", "PLACEHOLDER", "DEMO",
                                                   "MOCK",   "DUMMY",   "FICTION", "INVENTED",   "MADEUP"};
  static constexpr std::string_view firstNames[] = {"ALEX", "SAM", "JO", "ROBIN", "KIM", "LEE", "PAT", "DREW"};
  constexpr std::size_t perPayment = 20'000;
  auto digits = [](std::size_t value, int width) {
    std::string text = std::to_string(value);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), '0') + text;
  };
  std::vector<std::filesystem::path> files;
  std::size_t row = 0;
  std::size_t payment = 0;
  while (row < claims) {
    std::string text =
        "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *240101*1200*^*00501*000000001*0*T*:~"
        "GS*HP*SENDER*RECEIVER*20240101*1200*1*X*005010X221A1~";
    std::size_t sets = 0;
    const std::size_t fileEnd = std::min(claims, row + perFile);
    while (row < fileEnd) {
      const std::size_t setEnd = std::min(fileEnd, row + perPayment);
      std::string body;
      std::int64_t paid = 0;
      std::size_t segments = 0;
      for (; row < setEnd; ++row) {
        const std::int64_t billed = 5'000 + static_cast<std::int64_t>(row % 9'973) * 5;
        const std::int64_t share = static_cast<std::int64_t>(row % 7) * 500;
        paid += billed - share;
        const std::string_view last = lastNames[row % std::size(lastNames)];
        const std::string_view first = firstNames[row / std::size(lastNames) % std::size(firstNames)];
        body += "CLP*PCN" + digits(row, 9) + "*1*" + ERAReport::money(billed) + "*" + ERAReport::money(billed - share) +
                "*" + ERAReport::money(share) + "*12*" + digits(2024'0000'0000ULL + row, 13) + "~";
        body += "CAS*PR*1*" + ERAReport::money(share) + "~";
        body += "NM1*QC*1*" + std::string(last) + "*" + std::string(first) + "****MI*M" + digits(row, 9) + "~";
        body += "NM1*IL*1*" + std::string(last) + "*" + std::string(first) + "****MI*S" + digits(row, 9) + "~";
        body += "REF*IG*GRP" + digits(row % 100'000, 5) + "~";
        segments += 5;
      }
      ++payment;
      const std::string control = digits(payment, 4);
      text += "ST*835*" + control + "~BPR*I*" + ERAReport::money(paid) + "*C*ACH*CCP~TRN*1*TRC" + digits(payment, 8) +
              "*1512345678~" + body + "SE*" + std::to_string(segments + 4) + "*" + control + "~";
      ++sets;
    }
    text += "GE*" + std::to_string(sets) + "*1~IEA*1*000000001~";
    const std::filesystem::path file = folder / ("find-" + std::to_string(files.size() + 1) + ".835");
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
    files.push_back(file);
  }
  return files;
}

struct FindCase {
  const char* label;
  std::string text;
};

/// Types each text into the find bar from the first claim and times, from
/// the last key, the first match selected and the count shown, with the
/// longest interface stall from the first key to the count.
void findFigures(QWidget& window, Workbench& workbench, Ticker& ticker, double scanMs) {
  auto* findAction = window.findChild<QAction*>(QStringLiteral("findAction"));
  auto* field = window.findChild<QLineEdit*>(QStringLiteral("findField"));
  auto* count = window.findChild<QLabel*>(QStringLiteral("findCount"));
  if (findAction == nullptr || field == nullptr || count == nullptr || workbench.claimRows().size() == 0) {
    note("Find: no claims or no find bar");
    return;
  }
  const ClaimRowIndex& rows = workbench.claimRows();
  const ClaimPosition last = rows.at(rows.size() - 1);
  const Claim& lastClaim = workbench.transactions()[last.remittance].claims[last.claim];
  const std::vector<FindCase> cases{
      {"the last claim's control (a match at the end)", lastClaim.control.str()},
      {"the last claim's billed amount", "$" + ERAReport::money(lastClaim.billed)},
      {"a text no claim holds", "no such claim"},
  };
  findAction->trigger();
  for (const FindCase& c : cases) {
    // A shape whose claims have no control has nothing to type: an empty
    // field shows no count, as it should.
    if (c.text.empty()) {
      note(std::string("Find ") + c.label + ": nothing to type");
      continue;
    }
    // The plain search of the same text, on this thread, in chunks on every core.
    const ClaimQuery query(c.text, workbench.masked());
    const Clock::time_point plainStart = Clock::now();
    const std::optional<std::size_t> expected = findClaim(workbench.transactions(), rows, query, 0, true);
    const double plainFindMs = millisecondsBetween(plainStart, Clock::now());
    const Clock::time_point countStart = Clock::now();
    const std::optional<ClaimMatches> matches = countClaims(workbench.transactions(), rows, query, 0);
    const double plainCountMs = millisecondsBetween(countStart, Clock::now());
    const QString countText = QString::fromStdString(
        findCountText(matches ? matches->count : 0, expected ? std::optional<std::size_t>(matches->before + 1)
                                                             : std::nullopt));

    field->clear();
    workbench.setSelected(0);
    idleStall(ticker, 200);
    const QString typed = QString::fromStdString(c.text);
    ticker.start();
    QTest::keyClicks(field, typed.chopped(1));
    const Clock::time_point lastKey = Clock::now();
    QTest::keyClicks(field, typed.right(1));
    std::optional<Clock::time_point> selected;
    std::optional<Clock::time_point> counted;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      const Clock::time_point now = Clock::now();
      if (!selected && expected && workbench.selected() == static_cast<std::int64_t>(*expected)) selected = now;
      if (!counted && count->text() == countText) counted = now;
      if (counted && (selected || !expected)) loop.quit();
    });
    poll.start();
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    poll.stop();
    const double stall = ticker.cut(Clock::now());
    ticker.stop();
    note(std::string("Find ") + c.label + ": \"" + c.text + "\", " +
         (matches ? std::to_string(matches->count) : std::string("?")) + " match(es), the first at row " +
         (expected ? std::to_string(*expected) : std::string("none")));
    if (!counted || (expected && !selected)) {
      std::fprintf(stderr, "window_bench: Find did not answer \"%s\" (expected \"%s\", shown \"%s\")\n",
                   c.text.c_str(), countText.toStdString().c_str(), count->text().toStdString().c_str());
      ++missed;
      continue;
    }
    if (selected) figure("  last key to the first match selected", millisecondsBetween(lastKey, *selected), 100.0);
    figure("  last key to the count shown", millisecondsBetween(lastKey, *counted));
    ratio("  that time / the scan", millisecondsBetween(lastKey, *counted), scanMs);
    figure("  longest interface stall from the first key to the count", stall, 16.0);
    figure("  the same search called directly, on every core", plainFindMs);
    figure("  the same count called directly", plainCountMs);
    ratio("  that count / the scan", plainCountMs, scanMs);
  }
  QTest::keyClick(field, Qt::Key_Escape);
}

// ---------------------------------------------------------------------------
// The application of a child process

/// The heap the program runs with, so that its figures are the program's,
/// and the offscreen platform unless another is asked for; set before the
/// application is made.
struct BenchPlatform {
  BenchPlatform() {
    QuillfenApp::keepLargeBlocksMapped();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  }
};

/// The application of a measuring child, made as the program makes its own.
struct BenchApplication : BenchPlatform {
  int argc = 1;
  char name[13] = "window_bench";
  char* argv[2] = {name, nullptr};
  QApplication application{argc, argv};
};

// ---------------------------------------------------------------------------
// One file in the real window (the child process)

int measure(const std::string& scenarioName, const std::vector<std::filesystem::path>& files,
            std::size_t expectedClaims, const std::filesystem::path& exportPath) {
  const BenchApplication application;

  QObject intakeContext;
  WorkbenchServices services = QtServices::make(&intakeContext, [] { return nullptr; });
  ReportFormat exportFormat = ReportFormat::csv;
  auto exportTarget = [exportPath](ReportFormat format) {
    std::filesystem::path target = exportPath;
    if (format == ReportFormat::workbook) target.replace_extension(".xlsx");
    return target;
  };
  services.chooseSaveLocation = [exportTarget, &exportFormat](std::string_view, const std::filesystem::path&) {
    return std::optional(SaveChoice(exportTarget(exportFormat), exportFormat));
  };
  const std::filesystem::path pdfTarget = std::filesystem::path(exportPath).replace_extension(".pdf");
  services.choosePdfLocation = [pdfTarget](std::string_view, const std::filesystem::path&) {
    return std::optional(pdfTarget);
  };

  // The real thread-pool hop, with the moment the result reaches the
  // interface thread noted on the way in.
  std::function<void(Clock::time_point)> onArrival;
  const auto threadPool = services.runInBackground;
  services.runInBackground = [&onArrival, threadPool](std::function<IntakeResult()> work,
                                                      std::function<void(IntakeResult)> done) {
    threadPool(std::move(work), [&onArrival, done = std::move(done)](IntakeResult result) {
      if (onArrival) onArrival(Clock::now());
      done(std::move(result));
    });
  };

  // The export's own time on its worker, apart from the hops around it.
  std::atomic<double> exportWorkMs{0};
  const auto exportPool = services.runExportInBackground;
  services.runExportInBackground = [&exportWorkMs, exportPool](std::function<bool()> work,
                                                               std::function<void(bool)> done) {
    exportPool(
        [&exportWorkMs, work = std::move(work)] {
          const Clock::time_point start = Clock::now();
          const bool written = work();
          exportWorkMs = millisecondsBetween(start, Clock::now());
          return written;
        },
        std::move(done));
  };

  Workbench workbench(services);
  MainWindow window(workbench);
  std::optional<PaperChoice> paperChoice;
  window.setPaperScopeChooser([&paperChoice](QWidget*, bool, const PaperChoices&) -> std::optional<PaperAnswer> {
    return PaperAnswer{*paperChoice, false};
  });
  int statusChanges = 0;
  workbench.setOnChange([&statusChanges, view = workbench.onChange()](WorkbenchChange what) {
    if (view) view(what);
    if (touches(what, WorkbenchChange::status)) ++statusChanges;
  });
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "window_bench: the window was not shown\n");
    return 1;
  }
  auto* table = window.findChild<QTableView*>(QStringLiteral("claimsTable"));
  auto* details = window.findChild<QAbstractScrollArea*>(QStringLiteral("details"));
  auto* spinner = window.findChild<QWidget*>(QStringLiteral("spinner"));
  auto* mask = window.findChild<QAbstractButton*>(QStringLiteral("maskSwitch"));
  auto* exportButton = window.findChild<QAbstractButton*>(QStringLiteral("exportButton"));
  auto* exportPdf = window.findChild<QAction*>(QStringLiteral("exportPdfAction"));
  if (!table || !details || !spinner || !mask || !exportButton || !exportPdf) {
    std::fprintf(stderr, "window_bench: a widget of the window is missing\n");
    return 1;
  }
  QCoreApplication::processEvents();

  double scanMs = 0;
  for (const std::filesystem::path& file : files) scanMs += plainScanMs(file);
  figure("plain scan of the input (read whole, terminators counted)", scanMs);
  if (!forgetPeak()) note("the peak resident size at the end includes the scan's copy of the file");

  PaintWatch paints;
  paints.watch(table->viewport(), true);
  paints.watch(details->viewport(), true);
  paints.watch(spinner, false);

  // Intake: from importFiles to the first repaint of both panes, then to the last row in the table.
  Ticker ticker;
  QEventLoop loop;
  Clock::time_point started, arrived, repainted;
  double readingStall = 0;
  onArrival = [&](Clock::time_point now) {
    arrived = now;
    readingStall = ticker.cut(now);
    paints.arm([&] {
      repainted = Clock::now();
      loop.quit();
    });
  };
  const int spinnerPaintsBefore = paints.paints(spinner);
  ticker.start();
  started = Clock::now();
  workbench.importFiles(files);
  QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
  loop.exec();
  const double applyStall = ticker.cut(Clock::now());
  // Rows past the first ones reach the table a step per turn of the event loop.
  QAbstractItemModel* rowsModel = table->model();
  Clock::time_point allRows = repainted;
  double growthStall = 0;
  if (rowsModel->rowCount() < static_cast<int>(expectedClaims)) {
    QEventLoop growth;
    const QMetaObject::Connection grown = QObject::connect(rowsModel, &QAbstractItemModel::rowsInserted, &growth, [&] {
      if (rowsModel->rowCount() >= static_cast<int>(expectedClaims)) growth.quit();
    });
    QTimer::singleShot(600'000, &growth, &QEventLoop::quit);
    growth.exec();
    QObject::disconnect(grown);
    allRows = Clock::now();
    growthStall = ticker.cut(allRows);
  }
  ticker.stop();
  const int spinnerPaints = paints.paints(spinner) - spinnerPaintsBefore;

  const std::string loaded = std::to_string(files.size()) + " file(s) loaded";
  if (workbench.status() != loaded || table->model()->rowCount() != static_cast<int>(expectedClaims)) {
    std::fprintf(stderr, "window_bench: expected \"%s\" and %zu rows, got \"%s\" and %d rows\n", loaded.c_str(),
                 expectedClaims, workbench.status().c_str(), table->model()->rowCount());
    return 1;
  }

  std::printf("  %zu remittances, %d claim rows; status \"%s\"\n", workbench.transactions().size(),
              table->model()->rowCount(), workbench.status().c_str());
  figure("reading on the worker (importFiles to the result's arrival)", millisecondsBetween(started, arrived));
  figure("longest interface stall while reading", readingStall, 50.0);
  ratio("  that stall / the scan", readingStall, scanMs);
  note("the spinner repainted " + std::to_string(spinnerPaints) + " times while reading");
  figure("result's arrival to the first repaint of both panes", millisecondsBetween(arrived, repainted), 200.0);
  figure("longest interface stall from the arrival to that repaint", applyStall);
  figure("result's arrival to the last row in the table", millisecondsBetween(arrived, allRows));
  figure("longest interface stall from that repaint to the last row", growthStall);
  figure("longest interface stall in the 1.5 s after it", idleStall(ticker, 1500), 50.0);
  {
    const Clock::time_point start = Clock::now();
    const QPixmap shot = window.grab();
    figure("a complete repaint of the window (grab)", millisecondsBetween(start, Clock::now()));
  }

  // Selecting rows, as a click on a visible row.
  const int rows = table->model()->rowCount();
  std::vector<int> chosen;
  if (rows > 0) chosen = {0, rows / 2, rows - 1};
  std::uint64_t state = 835;
  for (int i = 0; rows > 0 && i < 17; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    chosen.push_back(static_cast<int>((state >> 33) % static_cast<std::uint64_t>(rows)));
  }
  Series selectUpdate, selectRepaint;
  for (int row : chosen) {
    const QModelIndex index = table->model()->index(row, 1);
    table->scrollTo(index);
    window.repaint();
    const QPoint centre = table->visualRect(index).center();
    double update = 0;
    selectRepaint.add(timedWithRepaint(
        window, [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre); }, &update));
    selectUpdate.add(update);
    if (workbench.selected() != row) {
      std::fprintf(stderr, "window_bench: a click on row %d selected another row\n", row);
      return 1;
    }
  }
  if (rows > 0) {
    series("select a row: state and details updated", selectUpdate);
    series("select a row: updated and repainted", selectRepaint, 16.0);
  } else {
    note("no claim rows to select");
  }

  // The largest claim, from no selection, as a click on its row.
  const LargestClaim largest = largestClaim(workbench.transactions());
  double selectLargestUpdate = 0, selectLargest = 0;
  if (largest.row >= 0) {
    workbench.setSelected(std::nullopt);
    const QModelIndex index = table->model()->index(largest.row, 1);
    table->scrollTo(index);
    window.repaint();
    const QPoint centre = table->visualRect(index).center();
    selectLargest = timedWithRepaint(
        window, [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre); }, &selectLargestUpdate);
    if (workbench.selected() != largest.row) {
      std::fprintf(stderr, "window_bench: a click on row %d selected another row\n", largest.row);
      return 1;
    }
    note("the largest claim: row " + std::to_string(largest.row) + ", " + std::to_string(largest.services) +
         " service lines, " + std::to_string(largest.adjustments) + " adjustments");
    figure("select the largest claim: state and details updated", selectLargestUpdate, 50.0);
    figure("select the largest claim: updated and repainted", selectLargest);
  }

  // The adjustments by reason: the section is made from the table alone, on
  // the interface thread; "Show all…" opens every row; the next claim with
  // a reason is a walk over the claims, on a click.
  const AdjustmentFigures adjusted = adjustmentFigures(window, workbench);

  // The identifier switch, with the largest claim selected.
  Series maskOn, maskOff, maskOnUpdate, maskOffUpdate;
  double afterMask = 0;
  for (int i = 0; i < 6; ++i) {
    double update = 0;
    const double total = timedWithRepaint(window, [&] { QTest::mouseClick(mask, Qt::LeftButton); }, &update);
    (workbench.masked() ? maskOn : maskOff).add(total);
    (workbench.masked() ? maskOnUpdate : maskOffUpdate).add(update);
    afterMask = std::max(afterMask, idleStall(ticker, 300));
  }
  series("\"Hide identifiers\" on: state, table and details updated", maskOnUpdate);
  series("\"Hide identifiers\" on: updated and repainted", maskOn, 50.0);
  series("\"Hide identifiers\" off: state, table and details updated", maskOffUpdate);
  series("\"Hide identifiers\" off: updated and repainted", maskOff, 50.0);
  figure("longest interface stall in the 300 ms after each switch", afterMask, 50.0);

  // Find, in the find bar, from the first claim.
  findFigures(window, workbench, ticker, scanMs);

  // Scrolling: the table, then the details of the selected claim.
  reportScroll("claims table", scrollThrough(window, table, 200));
  reportScroll("details column", scrollThrough(window, details, 300));
  figure("longest interface stall in the 1 s after scrolling", idleStall(ticker, 1000), 50.0);

  // Export: the document built and written through the real atomic write,
  // with the interface thread's pulse taken from the click to the status.
  Series exportStalls;
  Series pdfStalls;
  std::optional<double> workbookMs;
  for (const ExportCase& c : exportCases()) {
    if (workbench.masked() != c.redacted) QTest::mouseClick(mask, Qt::LeftButton);
    exportFormat = c.format;
    paperChoice = c.paper;
    if (c.paper == PaperChoice::claim) {
      if (workbench.claimRows().size() == 0) continue;
      workbench.setSelected(0);
      QCoreApplication::processEvents();
    }
    const int changesBefore = statusChanges;
    QEventLoop exported;
    QTimer poll;
    poll.setInterval(5);
    std::optional<Clock::time_point> lastRow;
    QObject::connect(&poll, &QTimer::timeout, &exported, [&] {
      const std::optional<ExportProgress> progress = workbench.exportProgress();
      if (!lastRow && progress && progress->total != 0 && progress->done >= progress->total) {
        lastRow = Clock::now();
      }
      if (statusChanges != changesBefore && exportButton->isEnabled()) exported.quit();
    });
    ticker.start();
    const Clock::time_point start = Clock::now();
    if (c.paper) {
      exportPdf->trigger();
    } else {
      QTest::mouseClick(exportButton, Qt::LeftButton);
    }
    const double clickMs = millisecondsBetween(start, Clock::now());
    poll.start();
    QTimer::singleShot(600'000, &exported, &QEventLoop::quit);
    if (statusChanges == changesBefore || !exportButton->isEnabled()) exported.exec();
    poll.stop();
    const double ms = millisecondsBetween(start, Clock::now());
    const double stall = ticker.cut(Clock::now());
    ticker.stop();
    std::error_code error;
    // A text longer than a cell holds is refused by the workbook, as it must be.
    if (c.format == ReportFormat::workbook &&
        workbench.status().find("a text is longer than the 32,767 characters") != std::string::npos) {
      note(std::string(c.label) + ": refused, a text is longer than a workbook cell holds");
      continue;
    }
    const std::filesystem::path target = c.paper ? pdfTarget : exportTarget(c.format);
    const auto bytes = std::filesystem::file_size(target, error);
    if (!workbench.status().starts_with(c.paper ? "PDF exported to " : "Report exported to ") || error) {
      std::fprintf(stderr, "window_bench: the export failed: \"%s\"\n", workbench.status().c_str());
      return 1;
    }
    figure((std::string(c.label) + ", built and written").c_str(), ms, c.targetMs);
    ratio("  that time / the scan", ms, scanMs);
    figure("  the click's own time on the interface thread", clickMs);
    figure("  the write on its worker", exportWorkMs);
    ratio("  that time / the scan", exportWorkMs, scanMs);
    if (lastRow) figure("  from the click to the bar full", millisecondsBetween(start, *lastRow));
    // The window never stalls a frame while pages are made.
    figure("  longest interface stall while it ran", stall, c.paper ? 16.0 : 50.0);
    ratio("  that stall / the scan", stall, scanMs);
    if (c.format == ReportFormat::workbook && !c.paper) workbookMs = ms;
    if (c.paper == PaperChoice::review && workbookMs) {
      std::printf("  %-58s %9.2f x (target at most 2)\n", "  that time / the workbook's", ms / *workbookMs);
    }
    (c.paper ? pdfStalls : exportStalls).add(stall);
    note("  wrote " + std::to_string(bytes) + " bytes");
    std::filesystem::remove(target, error);
  }
  // Not the window's memory once loaded (see measureMemory): the exports and Find above are in it.
  std::printf("  peak resident size at the end, every action above included: %.1f MiB\n",
              static_cast<double>(peakResidentKiB()) / 1024.0);
  // One line for scripts/bench.sh; times in ms, sizes in KiB; no selection without a claim.
  std::printf("FIGURES %s intake_stall_ms=%.1f mask_ms=%.1f peak_end_kib=%ld export_stall_ms=%.1f scan_ms=%.1f",
              scenarioName.c_str(), std::max({readingStall, applyStall, growthStall}),
              std::max(maskOn.max(), maskOff.max()), peakResidentKiB(), exportStalls.max(), scanMs);
  if (largest.row >= 0) {
    std::printf(" select_largest_ms=%.1f select_largest_repainted_ms=%.1f", selectLargestUpdate, selectLargest);
  }
  std::printf(" pdf_stall_ms=%.1f", pdfStalls.max());
  std::printf(" adjustments_section_ms=%.1f show_all_ms=%.1f next_reason_ms=%.1f", adjusted.section, adjusted.showAll,
              adjusted.nextClaim);
  std::printf("\n");
  std::fflush(stdout);
  return missed == 0 ? 0 : 3;
}

// ---------------------------------------------------------------------------
// The memory the program holds (a child process of its own)

/// Opens `files` as the program does on start, with nothing of the
/// benchmark's in the process, and prints the peak resident size once they
/// are loaded and the resident size 1.5 s later.
int measureMemory(const std::string& scenarioName, const std::vector<std::filesystem::path>& files,
                  std::size_t expectedClaims) {
  const BenchApplication application;
  QObject intakeContext;
  Workbench workbench(QtServices::make(&intakeContext, [] { return nullptr; }));
  MainWindow window(workbench);
  auto* table = window.findChild<QTableView*>(QStringLiteral("claimsTable"));
  if (table == nullptr) {
    std::fprintf(stderr, "window_bench: the claims table is missing\n");
    return 1;
  }
  window.show();
  workbench.openFiles(files);

  const std::string loaded = std::to_string(files.size()) + " file(s) loaded";
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!workbench.reading() && table->model()->rowCount() >= static_cast<int>(expectedClaims)) loop.quit();
  });
  poll.start();
  QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
  loop.exec();
  poll.stop();
  if (workbench.status() != loaded || table->model()->rowCount() != static_cast<int>(expectedClaims)) {
    std::fprintf(stderr, "window_bench: expected \"%s\" and %zu rows, got \"%s\" and %d rows\n", loaded.c_str(),
                 expectedClaims, workbench.status().c_str(), table->model()->rowCount());
    return 1;
  }
  const long peak = peakResidentKiB();
  QTimer::singleShot(1500, &loop, &QEventLoop::quit);
  loop.exec();
  const long resident = residentKiB();
  std::printf("  the file(s) opened as the program opens them, in a process of their own:\n");
  std::printf("  peak resident size after loading: %.1f MiB\n", static_cast<double>(peak) / 1024.0);
  std::printf("  resident size 1.5 s after loading: %.1f MiB\n", static_cast<double>(resident) / 1024.0);
  // Joined to the FIGURES line by scripts/bench.sh.
  std::printf("MEMORY %s peak_intake_kib=%ld resident_after_intake_kib=%ld\n", scenarioName.c_str(), peak, resident);
  std::fflush(stdout);
  return 0;
}

// ---------------------------------------------------------------------------
// The driver (the parent process)

std::filesystem::path selfPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

/// Runs the child for one scenario; its exit status, or -1 when it timed out or crashed.
int runChild(const std::vector<std::string>& arguments, int timeoutSeconds) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::_Exit(127);
  }
  if (child < 0) return -1;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (true) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      std::printf("  TIMED OUT after %d s: the window froze\n", timeoutSeconds);
      return -1;
    }
    usleep(20'000);
  }
  if (WIFSIGNALED(status)) {
    std::printf("  CRASHED: signal %d\n", WTERMSIG(status));
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int drive(const std::vector<std::string>& only) {
  char pattern[] = "/tmp/window_bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::fprintf(stderr, "window_bench: no temporary folder\n");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  int failures = 0;
  for (const Scenario& scenario : scenarios()) {
    if (!only.empty() && std::find(only.begin(), only.end(), scenario.name) == only.end()) continue;
    std::filesystem::path file = folder / "input.835";
    std::size_t claims = 0;
    std::vector<std::filesystem::path> batch;
    if (scenario.findClaims != 0) {
      batch = writeFindFiles(folder, scenario.findClaims);
      claims = scenario.findClaims;
      std::uintmax_t bytes = 0;
      std::error_code error;
      for (const std::filesystem::path& one : batch) bytes += std::filesystem::file_size(one, error);
      std::printf("== %s: %s\n  %ju bytes in %zu files, %zu claims\n", scenario.name.c_str(),
                  scenario.description.c_str(), bytes, batch.size(), claims);
    } else {
      const ERAGenerator::Generated generated = ERAGenerator::generate(scenario.options);
      std::printf("== %s: %s\n  %zu bytes, %zu transaction sets, %zu claims, %zu service lines, %zu CAS triples\n",
                  scenario.name.c_str(), scenario.description.c_str(), generated.text.size(), generated.transactions,
                  generated.claims, generated.services, generated.adjustments);
      if (generated.text.size() > ERAGenerator::maximumSize) {
        std::printf("  SKIPPED: the text does not fit under 32 MiB\n");
        ++failures;
        continue;
      }
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(generated.text.data(), static_cast<std::streamsize>(generated.text.size()));
      claims = generated.claims;
      batch = {file};
    }
    // The files go to the child one a line.
    std::string list;
    for (const std::filesystem::path& one : batch) list += (list.empty() ? "" : "\n") + one.string();
    // The memory first, in a process that does nothing else.
    const int memory =
        runChild({selfPath().string(), "--memory", scenario.name, list, std::to_string(claims)}, 900);
    const int status = runChild({selfPath().string(), "--measure", scenario.name, list, std::to_string(claims),
                                 (folder / "report.csv").string()},
                                900);
    if (memory != 0 || status != 0) ++failures;
    std::error_code error;
    for (const std::filesystem::path& one : batch) std::filesystem::remove(one, error);
    std::printf("\n");
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (failures != 0) std::printf("%d file(s) missed a target or failed\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Figures appear as they are measured, even when the output is a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool times = arguments.size() == 5 && arguments[0] == "--measure";
  const bool memory = arguments.size() == 4 && arguments[0] == "--memory";
  if (times || memory) {
    for (const Scenario& scenario : scenarios()) {
      if (arguments[1] != scenario.name) continue;
      std::vector<std::filesystem::path> files;
      std::size_t start = 0;
      while (start <= arguments[2].size()) {
        const std::size_t end = std::min(arguments[2].find('\n', start), arguments[2].size());
        files.emplace_back(arguments[2].substr(start, end - start));
        start = end + 1;
      }
      const std::size_t claims = std::stoul(arguments[3]);
      return memory ? measureMemory(arguments[1], files, claims) : measure(arguments[1], files, claims, arguments[4]);
    }
    return 2;
  }
  std::vector<std::string> only;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--list") {
      for (const Scenario& scenario : scenarios()) std::printf("%s\n", scenario.name.c_str());
      return 0;
    }
    if (arguments[i] == "--only" && i + 1 < arguments.size()) {
      only.push_back(arguments[++i]);
      continue;
    }
    std::fprintf(stderr, "usage: window_bench [--only NAME]... [--list]\n");
    return 2;
  }
  return drive(only);
}
