// The PDF of a review against the workbook of the same parse, both written
// atomically to a file, so the ratio of the two is the cost of the paper;
// and the PDF of one claim, the window's quickest command. A scratch folder
// under the system's temporary folder holds the files and is removed at the end.

#include <stdlib.h>        // mkdtemp
#include <sys/resource.h>  // getrusage
#include <unistd.h>        // sysconf

#include <QGuiApplication>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/AtomicWrite.h"
#include "bench/BenchInput.h"
#include "paper/Layout.h"
#include "paper/Paper.h"
#include "report/Workbook.h"

namespace {

namespace fs = std::filesystem;

enum class Output { workbook, pdf, claimPdf, layout };

// The resident size now, from /proc/self/statm.
double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double peakMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void write(benchmark::State& state, ERAGenerator::BenchInput& input, const fs::path& file, Output output) {
  if (!input.prepare(state)) return;
  const Remittances& remittances = input.remittances();
  Paper::PaperOptions options;
  options.size = Paper::PaperSize::letter;
  // What the drawing holds beyond the review, sampled as it tells its progress.
  const double before = residentMiB();
  double most = before;
  options.progress = [&most](const Paper::PaperProgress&) {
    most = std::max(most, residentMiB());
    return true;
  };
  if (output == Output::layout) {
    // The pages counted and laid out, drawn nowhere: what the PDF costs beyond it is the drawing's.
    const Paper::LayoutOptions layout;
    for (auto _ : state) {
      const std::size_t total = Paper::pageCount(remittances, Paper::Scope::review(), layout);
      std::size_t runs = 0;
      Paper::layOut(remittances, Paper::Scope::review(), layout, total, [&runs](Paper::Page&& page) {
        runs += page.runs.size();
        return true;
      });
      state.counters["pages"] = static_cast<double>(total);
      state.counters["runs"] = static_cast<double>(runs);
    }
    return;
  }
  for (auto _ : state) {
    const bool written = produceFileAtomically(file, [&](const fs::path& temporary) {
      switch (output) {
        case Output::workbook:
          return ERAReport::workbook(remittances, false, temporary) == ERAReport::WorkbookResult::written;
        case Output::pdf:
          return Paper::pdf(remittances, Paper::Scope::review(), temporary, options) == Paper::PaperResult::written;
        case Output::layout: break;
        case Output::claimPdf:
          return Paper::pdf(remittances, Paper::Scope::claimOf(0, 0), temporary, options) ==
                 Paper::PaperResult::written;
      }
      return false;
    });
    if (!written) {
      state.SkipWithError("the file could not be written");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.text().size()));
  state.counters["output_bytes"] = static_cast<double>(fs::file_size(file));
  state.counters["input_MiB"] = static_cast<double>(input.text().size()) / (1 << 20);
  // The process's peak so far: the text, its model and what the output took.
  state.counters["peak_MiB"] = peakMiB();
  if (output != Output::workbook) state.counters["drawing_MiB"] = most - before;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  std::string pattern = (fs::temp_directory_path() / "quillfen-paper-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "paper_bench: no scratch folder\n";
    return 1;
  }
  const fs::path folder = pattern;

  // The realistic review: tens of thousands of claims in 100 payments.
  ERAGenerator::Options options;
  options.size = ERAGenerator::maximumSize;
  options.transactions = 100;
  ERAGenerator::BenchInput input(options);
  const std::string name = "32MiB/100_transaction_sets";
  // The PDF first, so that its peak is not the workbook's.
  for (const auto& [label, output] : {std::pair{"pdf/", Output::pdf}, std::pair{"workbook/", Output::workbook},
                                      std::pair{"claim_pdf/", Output::claimPdf}, std::pair{"layout/", Output::layout}}) {
    const fs::path file = folder / (output == Output::workbook ? "review.xlsx" : "review.pdf");
    benchmark::RegisterBenchmark((label + name).c_str(), [&input, file, output = output](benchmark::State& state) {
      write(state, input, file, output);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  // One claim of 100,000 adjustments: a block far longer than a page, laid out as it is made.
  ERAGenerator::Options triples;
  triples.size = ERAGenerator::maximumSize;
  triples.casTriples = 100'000;
  ERAGenerator::BenchInput longClaim(triples);
  benchmark::RegisterBenchmark("pdf/32MiB/100000_CAS_triples", [&longClaim, &folder](benchmark::State& state) {
    write(state, longClaim, folder / "claim.pdf", Output::pdf);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (input.failed() || longClaim.failed()) {
    std::cerr << "paper_bench: a generated input did not parse as generated\n";
    return 1;
  }
  return 0;
}
