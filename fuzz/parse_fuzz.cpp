// Fuzz target: ERAParser::parse on any bytes, then the full and the redacted
// CSV document of what it returned; see ParseProperties.h for what must hold.
// Files far longer than an input are parse_large_fuzz's.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/ParseProperties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ERAFuzz::checkParse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
