#pragma once

// A generated input that a benchmark builds on its first run and checks
// before anything is timed.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/GeneratedCheck.h"
#include "bench/Generator.h"
#include "parser/ERAParser.h"

namespace ERAGenerator {

class BenchInput {
public:
  explicit BenchInput(Options options) : options_(std::move(options)) {}

  /// Generates and parses the text once. Returns false, after marking the
  /// benchmark as failed, when the parse does not match what was generated.
  bool prepare(benchmark::State& state) {
    if (!generated_) {
      generated_ = generate(options_);
      ERAParser::Result result = ERAParser::parse(generated_->text);
      problem_ = check(*generated_, result);
      if (problem_.empty()) remittances_ = std::get<std::vector<Remittance>>(std::move(result));
    }
    if (!problem_.empty()) {
      state.SkipWithError(problem_.c_str());
      return false;
    }
    return true;
  }

  bool failed() const { return !problem_.empty(); }
  const std::string& text() const { return generated_->text; }
  const std::vector<Remittance>& remittances() const { return remittances_; }

private:
  Options options_;
  std::optional<Generated> generated_;
  std::string problem_;
  std::vector<Remittance> remittances_;
};

/// The inputs every benchmark program offers: one realistic file and the
/// hostile shapes a window must survive, each close to the 32 MiB limit.
struct NamedInput {
  const char* name;
  Options options;
};

inline std::vector<NamedInput> standardInputs() {
  auto options = [](std::size_t transactions, std::size_t nameLength = 0, std::size_t triples = 0) {
    Options o;
    o.size = maximumSize;
    o.transactions = transactions;
    o.patientNameLength = nameLength;
    o.casTriples = triples;
    return o;
  };
  return {
      {"32MiB/100_transaction_sets", options(100)},
      {"32MiB/1_transaction_set", options(1)},
      {"32MiB/10000_transaction_sets", options(10'000)},
      {"32MiB/300000_transaction_sets", options(300'000)},
      {"32MiB/30MB_patient_name", options(1, 30'000'000)},
      {"32MiB/100000_CAS_triples", options(1, 0, 100'000)},
  };
}

}  // namespace ERAGenerator
