#pragma once

// Inputs of the paper tests: the sample payment, small 835 texts made in the
// test, and the pages' texts read back as lines.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "paper/Layout.h"
#include "parser/ERAParser.h"

namespace fixtures {

inline Remittances parsed(std::string text) {
  ERAParser::Result result = ERAParser::parse(std::move(text));
  if (auto* error = std::get_if<ERAError>(&result)) {
    ADD_FAILURE() << error->message();
    return {};
  }
  return std::move(std::get<Remittances>(result));
}

inline std::string sampleText() {
  std::ifstream in(QUILLFEN_SOURCE_DIR "/resources/synthetic-balanced.835", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline Remittances sample() { return parsed(sampleText()); }

/// One interchange of one 835 set: the payment header, `claims` (each its
/// CLP and the segments under it, "~"-terminated), then SE.
inline std::string payment(std::string_view payer, std::string_view claims) {
  std::string body = "BPR*I*0*C*ACH*CCP~TRN*1*TRACE77*1999~N1*PR*" + std::string(payer) +
                     "~N1*PE*CLINIC*XX*1234~" + std::string(claims);
  std::size_t segments = 2;  // ST and SE
  for (const char c : body) segments += c == '~' ? 1u : 0u;
  return "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
         "*240101*1200*^*00501*000000001*0*T*:~GS*HP*SENDER*RECEIVER*20240101*1200*1*X*005010X221A1~"
         "ST*835*0001~" + body + "SE*" + std::to_string(segments) + "*0001~GE*1*1~IEA*1*000000001~";
}

/// A claim of `services` lines of 10.00 billed and paid, each dated.
inline std::string claim(std::string_view control, std::size_t services) {
  std::string text = "CLP*" + std::string(control) + "*1*" + std::to_string(services * 10) + "*" +
                     std::to_string(services * 10) + "*0*12*PAYERCTL~NM1*QC*1*DOE*JANE~";
  for (std::size_t s = 0; s < services; ++s)
    text += "SVC*HC:9" + std::to_string(1000 + s) + "*10*10**1~DTM*472*20240105~";
  return text;
}

/// Every text of the pages, one line per run, pages in order.
inline std::vector<std::string> lines(const std::vector<Paper::Page>& pages) {
  std::vector<std::string> out;
  for (const Paper::Page& page : pages)
    for (const Paper::TextRun& run : page.runs) out.push_back(run.text);
  return out;
}

inline std::string joinedText(const std::vector<Paper::Page>& pages) {
  std::string text;
  for (const std::string& line : lines(pages)) text += line + '\n';
  return text;
}

}  // namespace fixtures
