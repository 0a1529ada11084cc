// Fuzz target: the parse target's properties on files of hundreds of
// kilobytes, far beyond what libFuzzer writes, each described by an input of
// a few hundred bytes. The first byte says how often, (byte + 1) * 16 times
// up to largestFile, the bytes between the first two runMarks are repeated;
// each of the first few countMarks becomes the count of segments from the ST
// before it up to its own, so a repeated run of segments still closes with a
// matching SE.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/ParseProperties.h"

namespace {

constexpr char runMark = '\xFF';
constexpr char countMark = '\xFD';
constexpr std::size_t largestFile = std::size_t{256} << 10;
constexpr int countMarksReplaced = 4;

/// The file `description` describes; empty when it has no run to repeat,
/// a text the parse target reads already.
std::string describedFile(std::string_view description) {
  if (description.empty()) return {};
  const std::size_t times = (static_cast<unsigned char>(description[0]) + std::size_t{1}) * 16;
  const std::string_view rest = description.substr(1);
  const std::size_t open = rest.find(runMark);
  const std::size_t close = open == std::string_view::npos ? open : rest.find(runMark, open + 1);
  if (close == std::string_view::npos || close == open + 1) return {};
  const std::string_view run = rest.substr(open + 1, close - open - 1);
  const std::size_t count = std::min(times, largestFile / run.size());
  std::string out;
  out.reserve(rest.size() + count * run.size());
  out.append(rest.substr(0, open));
  for (std::size_t k = 0; k < count; ++k) out.append(run);
  out.append(rest.substr(close + 1));
  std::size_t at = out.find(countMark);
  for (int k = 0; k < countMarksReplaced && at != std::string::npos; ++k, at = out.find(countMark, at)) {
    const std::size_t st = out.rfind("ST", at);
    const auto segments = std::count(out.begin() + static_cast<std::ptrdiff_t>(st == std::string::npos ? 0 : st),
                                     out.begin() + static_cast<std::ptrdiff_t>(at), '~');
    const std::string number = std::to_string(segments + 1);
    out.replace(at, 1, number);
    at += number.size();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = describedFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!file.empty()) ERAFuzz::checkParse(file);
  return 0;
}
