// Fuzz target: a text read whole on one thread and the same text cut at
// every segment, and again into pieces of several segments, its pieces read
// apart and joined, give the same remittances or the same error; and every
// piece's records fill the slots the count at its start kept for them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/ModelDump.h"
#include "parser/ERAParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string whole = ERADump::dump(ERAParser::parse(std::string(text)));
  // The last byte sets how long the pieces of the second cut are at least.
  const std::size_t pieceBytes[] = {0, size == 0 ? 1 : 1 + std::size_t{data[size - 1]} % 97};
  for (const std::size_t bytes : pieceBytes) {
    ERAParser::Options cut;
    cut.smallestPieces = true;
    cut.pieceBytes = bytes;
    const ERAParser::Traced traced = ERAParser::parseTraced(std::string(text), cut);
    if (traced.misplaced) {
      std::fprintf(stderr, "A piece's records (at least %zu bytes a piece) did not fill their slots.\n", bytes);
      std::abort();
    }
    const std::string joined = ERADump::dump(traced.result);
    if (whole != joined) {
      std::fprintf(stderr, "The joined pieces (at least %zu bytes) differ from one run.\nOne run:\n%s\nJoined:\n%s\n",
                   bytes, whole.c_str(), joined.c_str());
      std::abort();
    }
  }
  return 0;
}
