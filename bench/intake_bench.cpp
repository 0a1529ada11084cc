// intake-bench [--runs N] FILE...: times readFiles on one batch of files with
// one worker and with the default worker count, interleaved, and prints the
// median of each and their ratio.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/Intake.h"

namespace {

/// One worker, or with 0 the default of one per core.
IntakeResult readWith(const std::vector<std::filesystem::path>& locations, unsigned workers) {
  return workers == 0 ? readFiles(locations, 0) : readFiles(locations, 0, workers);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::stoi(argv[++i]));
    } else {
      files.emplace_back(argument);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: intake-bench [--runs N] FILE...\n");
    return 2;
  }
  std::vector<double> one, all;
  for (int run = 0; run < runs; ++run) {
    // Alternating which goes first evens out what one run leaves the next.
    const bool oneFirst = run % 2 == 0;
    for (const unsigned workers : {oneFirst ? 1U : 0U, oneFirst ? 0U : 1U}) {
      const auto start = std::chrono::steady_clock::now();
      const IntakeResult result = readWith(files, workers);
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
      if (!result.failures.empty()) {
        std::fprintf(stderr, "intake-bench: %s\n", intakeStatus(result).c_str());
        return 1;
      }
      (workers == 1 ? one : all).push_back(elapsed.count());
    }
  }
  const double a = median(one), b = median(all);
  std::printf("intake-bench: %zu files, %d runs; one worker %.1f ms, default workers %.1f ms, speedup %.2f\n",
              files.size(), runs, a, b, b > 0 ? a / b : 0.0);
  return 0;
}
