// generate-835: writes a synthetic 835 interchange for benchmarks and stress tests.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "bench/GeneratedCheck.h"
#include "bench/Generator.h"
#include "parser/ERAParser.h"

namespace {

// Turns a command line into one generated text and writes it to a file or standard output. The
// loop in main only collects options and up to three positional arguments; size, set count and
// shape are judged together after it, so options may stand anywhere. The text is then generated,
// measured against the parser's limit, optionally parsed and compared, and only then written. Exit
// status 2 means the arguments were refused, 1 that a later step failed, and 0 also covers the two
// listing options.
constexpr std::string_view usage =
    "usage: generate-835 SIZE TRANSACTIONS OUTPUT [--shape NAME] [--seed N] [--patient-name-length N]\n"
    "                    [--cas-triples N] [--component-separator C] [--single-line] [--check]\n"
    "  SIZE          approximate bytes: a number, with K or M for KiB or MiB, or max\n"
    "                (33554431, the largest file the parser reads)\n"
    "  TRANSACTIONS  number of 835 transaction sets (1 for every shape but realistic)\n"
    "  OUTPUT        file to write, or - for standard output\n"
    "  --shape NAME  what fills the size:\n"
    "                  realistic       payments with claims, service lines, CAS, dates (default)\n"
    "                  minimal-claims  CLP*C*1*1*1~ repeated\n"
    "                  service-lines   one claim, SVC*HC:1*1*1~ repeated\n"
    "                  cas-segments    one claim, CAS segments of six triples repeated\n"
    "                  plb-segments    PLB segments of six pairs repeated\n"
    "                  ref-separators  one REF segment of element separators\n"
    "                  one-cas         one claim with one CAS segment of triples\n"
    "                  one-plb         one PLB segment of pairs\n"
    "                and the table of every segment at every level (see --help);\n"
    "                --list-shapes prints every name\n"
    "  --check       parse the text first and refuse to write it unless it holds\n"
    "                every transaction set, balanced\n";

// Accepts plain decimal digits filling the whole text. A sign, a leading space or a trailing
// letter, as in "12x", gives nullopt, and so does a number too large for size_t.
std::optional<std::size_t> readCount(std::string_view text) {
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// "32K" loses its suffix and becomes 32 * 1024 = 32768. A lone "K" leaves an empty text, which
// readCount refuses. The parser's limit is not applied here; main does that, to give its own
// message.
std::optional<std::size_t> readSize(std::string_view text) {
  if (text == "max") return ERAGenerator::maximumSize;
  std::size_t unit = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) unit = 1024;
  if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) unit = 1024 * 1024;
  if (unit != 1) text.remove_suffix(1);
  const auto value = readCount(text);
  // Dividing the maximum by the unit tests for overflow before the multiplication, which would
  // otherwise wrap to a small size.
  if (!value || *value > std::numeric_limits<std::size_t>::max() / unit) return std::nullopt;
  return *value * unit;
}

// For failures after the arguments were accepted; the result is meant to be returned from main as
// the exit status.
int fail(const std::string& message) {
  std::cerr << "generate-835: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ERAGenerator::Options options;
  bool check = false;
  std::string positional[3];
  int positionalCount = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as the option's value and moves the loop's i past it, so call it
    // once per option. A value that begins with a dash is taken too.
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (arg == "--help") {
      std::cout << usage << "the table: one segment in its shortest form repeated at one level\n";
      for (const ERAGenerator::Shape shape : ERAGenerator::allShapes) {
        // Relies on the order of the enum: a shape declared before headerTRN is left out of this
        // table and needs its own line in the usage text.
        if (shape < ERAGenerator::Shape::headerTRN) continue;  // listed above
        const std::string_view segment = ERAGenerator::shapeSegment(shape);
        const std::string_view name = ERAGenerator::shapeName(shape);
        // Pads names to 16 columns; a longer one still gets one space.
        std::cout << "  " << name << std::string(name.size() < 16 ? 16 - name.size() : 1, ' ')
                  << (segment.empty() ? std::string() : std::string(segment) + "~ ")
                  << ERAGenerator::shapeDescription(shape) << '\n';
      }
      return 0;
    } else if (arg == "--list-shapes") {
      for (const ERAGenerator::Shape shape : ERAGenerator::allShapes)
        std::cout << ERAGenerator::shapeName(shape) << '\n';
      return 0;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--single-line") {
      options.lineBreaks = false;
    } else if (arg == "--seed" || arg == "--patient-name-length" || arg == "--cas-triples") {
      const auto text = value();
      const auto number = text ? readCount(*text) : std::nullopt;
      if (!number) {
        std::cerr << usage;
        return 2;
      }
      if (arg == "--seed") options.seed = *number;
      if (arg == "--patient-name-length") options.patientNameLength = *number;
      if (arg == "--cas-triples") options.casTriples = *number;
    } else if (arg == "--shape") {
      const auto text = value();
      const auto shape = text ? ERAGenerator::shapeNamed(*text) : std::nullopt;
      if (!shape) {
        std::cerr << usage;
        return 2;
      }
      options.shape = *shape;
    } else if (arg == "--component-separator") {
      const auto text = value();
      // The element separator, the terminator and white space would break the text.
      if (!text || text->size() != 1 || std::strchr("*~ \t\r\n", (*text)[0]) != nullptr) {
        std::cerr << usage;
        return 2;
      }
      options.componentSeparator = (*text)[0];
    } else if (positionalCount < 3 && (arg == "-" || arg.empty() || arg[0] != '-')) {
      positional[positionalCount++] = std::string(arg);
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  const auto size = positionalCount == 3 ? readSize(positional[0]) : std::nullopt;
  const auto transactions = positionalCount == 3 ? readCount(positional[1]) : std::nullopt;
  // Tested before the general check so that a well-formed size gets a precise message: "32M" is
  // 33554432, one byte over the limit.
  if (size && *size > ERAGenerator::maximumSize) {
    std::cerr << "generate-835: SIZE must be at most " << ERAGenerator::maximumSize
              << " bytes (32 MiB is refused by the parser); max gives that size\n";
    return 2;
  }
  if (!size || !transactions || *transactions == 0 ||
      (options.shape != ERAGenerator::Shape::realistic && *transactions != 1)) {
    std::cerr << usage;
    return 2;
  }
  options.size = *size;
  options.transactions = *transactions;

  const ERAGenerator::Generated generated = ERAGenerator::generate(options);
  // The requested size is approximate: many transaction sets or a long patient name can push the
  // text past it, so the real length is tested again.
  if (generated.text.size() > ERAGenerator::maximumSize) {
    return fail("the text came out at " + std::to_string(generated.text.size()) +
                " bytes, more than the parser reads; ask for fewer transaction sets or a shorter name");
  }
  // Runs before the output is opened, so a failed check leaves an existing file as it was.
  if (check) {
    const std::string problem = ERAGenerator::check(generated, ERAParser::parse(generated.text));
    if (!problem.empty()) return fail(problem);
  }

  const std::string& output = positional[2];
  if (output == "-") {
    std::cout.write(generated.text.data(), static_cast<std::streamsize>(generated.text.size()));
    // Buffered bytes may fail only when flushed, so the stream is tested afterwards.
    std::cout.flush();
    if (!std::cout) return fail("could not write to standard output");
  } else {
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(generated.text.data(), static_cast<std::streamsize>(generated.text.size()));
    // Closing writes out what is still buffered, so the one test below covers failures to open,
    // write and close.
    file.close();
    if (!file) return fail("could not write " + output);
  }
  // The summary goes to standard error, keeping it out of a text written to standard output.
  std::cerr << generated.text.size() << " bytes, " << generated.transactions << " transaction sets, "
            << generated.claims << " claims, " << generated.services << " service lines, "
            << generated.adjustments << " adjustments, " << generated.providerAdjustments
            << " provider adjustments"
            << (check ? ", checked: every transaction set parses and balances" : "") << '\n';
  return 0;
}
