// What a parse result holds on the heap, for texts that repeat one short
// segment at one level until they reach their size: every segment the parser
// reads, in its shortest form, where it may repeat, and the least transaction
// set at every envelope level. Each must stay within the bound the fuzz
// target checks, counted by the same allocator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/CountingAllocator.h"
#include "fuzz/Invariant.h"
#include "parser/ERAParser.h"

namespace {

// A fixed-length ISA, 106 bytes with its terminator.
constexpr std::string_view isaSegment =
    "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *240315*1200*^*00501*000000905*0*P*:~";

struct Shape {
  const char* name;
  std::string_view opening;  // after ST and BPR: what puts `unit` at its level
  std::string_view unit;     // repeated until the text reaches its size
  bool whole = false;        // `unit` is whole transaction sets, inside `opening`..`closing`
  std::string_view closing = {};
};

// Levels: after BPR (header), within a claim, within a claim's service line,
// after a claim and the PLB that ends it.
#define AT_EVERY_LEVEL(name, header, claim, service, after)                      \
  Shape{"header_" name, "", header}, Shape{"claim_" name, "CLP***0*0~", claim},  \
      Shape{"service_" name, "CLP***0*0~SVC**0*0~", service},                      \
      Shape{"after_" name, "CLP***0*0~PLB***A*0~", after}

// Claims one after another, each with just enough service lines for its
// builder to take room for the rest of the text: spare room kept with each
// claim would add up with the square of the text.
const std::string manyServices = [] {
  std::string unit = "CLP***0*0~";
  for (int k = 0; k < 2100; ++k) unit += "SVC**0*0~";
  return unit;
}();

const std::vector<Shape> shapes = {
    AT_EVERY_LEVEL("TRN", "TRN~", "TRN~", "TRN~", "TRN~"),
    AT_EVERY_LEVEL("N1", "N1~", "N1~", "N1~", "N1~"),
    AT_EVERY_LEVEL("N1_one_element", "N1*A~", "N1*A~", "N1*A~", "N1*A~"),
    AT_EVERY_LEVEL("NM1", "NM1*QC~", "NM1*QC~", "NM1*QC~", "NM1*QC~"),
    AT_EVERY_LEVEL("LQ", "LQ*HE*A~", "LQ*HE*A~", "LQ*HE*A~", "LQ*HE*A~"),
    AT_EVERY_LEVEL("DTM", "DTM*A*20240101~", "DTM*A*20240101~", "DTM*A*20240101~", "DTM*A*20240101~"),
    AT_EVERY_LEVEL("REF", "REF*IG*A~", "REF*IG*A~", "REF*6R*A~", "REF*IG*A~"),
    AT_EVERY_LEVEL("AMT", "AMT*B6*0~", "AMT*B6*0~", "AMT*B6*0~", "AMT*B6*0~"),
    AT_EVERY_LEVEL("other", "N3~", "N3~", "N3~", "N3~"),
    AT_EVERY_LEVEL("LX", "LX~", "LX~", "LX~", "LX~"),
    AT_EVERY_LEVEL("PLB", "PLB***A*0~", "PLB***A*0~", "PLB***A*0~", "PLB***A*0~"),
    AT_EVERY_LEVEL("CLP", "CLP***0*0~", "CLP***0*0~", "CLP***0*0~", "CLP***0*0~"),
    Shape{"claim_SVC", "CLP***0*0~", "SVC**0*0~"},
    Shape{"claim_CAS", "CLP***0*0~", "CAS*A*B*0~"},
    Shape{"service_CAS", "CLP***0*0~SVC**0*0~", "CAS*A*B*0~"},
    // The fields a claim or a service line may add, each in its least text.
    Shape{"claims_with_a_patient_share", "", "CLP***0*0*0~"},
    Shape{"claims_with_a_payer_control", "", "CLP***0*0***A~"},
    Shape{"services_with_units", "CLP***0*0~", "SVC**0*0**1~"},
    Shape{"services_with_a_modifier", "CLP***0*0~", "SVC*A:B:C*0*0~"},
    Shape{"claims_with_an_amount", "", "CLP***0*0~AMT*B6*0~"},
    Shape{"services_with_an_amount", "CLP***0*0~", "SVC**0*0~AMT*B6*0~"},
    Shape{"adjustments_with_a_quantity", "CLP***0*0~", "CAS*A*B*0*1~"},
    Shape{"provider_adjustments_with_a_reference", "", "PLB***A:B*0~"},
    Shape{"provider_adjustments_with_a_provider", "", "PLB*A**A*0~"},
    Shape{"parties_with_every_element", "", "N1*A*B*C*D~"},
    // The shapes found before the table.
    Shape{"minimal_claims", "", "CLP*C*1*1*1~"},
    Shape{"service_lines", "CLP*C*1*1*1~", "SVC*HC:1*1*1~"},
    Shape{"CAS_segments_of_six_triples", "CLP*C*1*1*1~", "CAS*CO*45*1*1*45*1*1*45*1*1*45*1*1*45*1*1*45*1*1~"},
    Shape{"PLB_segments_of_six_pairs", "", "PLB*1*20241231*WO*1*WO*-1*WO*1*WO*-1*WO*1*WO*-1~"},
    Shape{"one_REF_of_separators", "REF*EV", "*", false, "~"},
    // One segment of many entries.
    Shape{"one_CAS", "CLP***0*0~CAS*A", "*B*0*", false, "~"},
    Shape{"one_PLB", "PLB**", "*A*0", false, "~"},
    Shape{"claims_with_many_services", "", manyServices},
    // The least set one after another, in groups of its own, in interchanges of its own.
    Shape{"bare_sets", "", "ST*835*1~BPR**0~SE*3*1~", true},
    Shape{"groups", "ISA", "GS~ST*835*1~BPR**0~SE*3*1~GE~", true, "IEA~"},
    Shape{"interchanges", "", "ISA GS~ST*835*1~BPR**0~SE*3*1~GE~IEA~", true},
};

#undef AT_EVERY_LEVEL

std::string expand(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at).starts_with("ISA")) {
      out += isaSegment;
      at += text.substr(at).starts_with("ISA ") ? 3U : 2U;
    } else {
      out.push_back(text[at]);
    }
  }
  return out;
}

/// The shape repeated until the text is about `size` bytes.
std::string build(const Shape& shape, std::size_t size) {
  const std::string unit = expand(shape.unit);
  std::string text;
  if (shape.whole) {
    text = expand(shape.opening);
    while (text.size() + unit.size() + shape.closing.size() <= size) text += unit;
    text += shape.closing;
    return text;
  }
  const std::string head = std::string(isaSegment) + "GS*HP*A*B*20240315*1200*1*X*005010X221A1~ST*835*1~BPR**0~";
  text = head + std::string(shape.opening);
  std::size_t segments = 2 + static_cast<std::size_t>(std::count(shape.opening.begin(), shape.opening.end(), '~'));
  const bool oneSegment = !shape.closing.empty();
  if (oneSegment) ++segments;
  while (text.size() + unit.size() + 64 <= size) {
    text += unit;
    if (!oneSegment) segments += static_cast<std::size_t>(std::count(unit.begin(), unit.end(), '~'));
  }
  text += shape.closing;
  text += "SE*" + std::to_string(segments + 1) + "*1~GE*1*1~IEA*1*000000905~";
  return text;
}

class ShapeBound : public ::testing::TestWithParam<Shape> {};

TEST_P(ShapeBound, ModelHeapStaysWithinTheBound) {
  // Small, past the size at which a list is taken over rather than copied,
  // and past the count at which a list takes room for the rest of the text.
  for (const std::size_t size : {std::size_t{4} << 10, std::size_t{256} << 10, std::size_t{1} << 20}) {
    const std::string text = build(GetParam(), size);
    const std::size_t before = ERAFuzz::liveHeapBytes();
    const ERAParser::Result result = ERAParser::parse(std::string_view(text));
    const std::size_t model = ERAFuzz::liveHeapBytes() - before;
    ASSERT_TRUE(std::holds_alternative<Remittances>(result))
        << std::get<ERAError>(result).message() << "\n" << text.substr(0, 400);
    EXPECT_LE(model, ERAFuzz::modelHeapBound(text.size()))
        << text.size() << " bytes of text, " << static_cast<double>(model) / static_cast<double>(text.size())
        << " bytes of model per byte";
  }
}

std::string shapeName(const ::testing::TestParamInfo<Shape>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryShape, ShapeBound, ::testing::ValuesIn(shapes), shapeName);

}  // namespace
