#pragma once

// Builders for small X12 texts, readable dumps of the parsed model, and the
// GoogleTest printers that use them.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parser/ERAParser.h"
#include "parser/model/Remittance.h"

namespace x12 {

struct Delimiters {
  char element = '*';
  char component = ':';
  char terminator = '~';
};

/// Rewrites a text written with "*", ":" and "~" for other delimiters.
inline std::string withDelimiters(std::string_view text, Delimiters d) {
  std::string out(text);
  for (char& c : out) {
    if (c == '*')
      c = d.element;
    else if (c == ':')
      c = d.component;
    else if (c == '~')
      c = d.terminator;
  }
  return out;
}

inline std::string padded(std::string_view field, std::size_t width) {
  std::string out(field);
  out.resize(width, ' ');
  return out;
}

/// A fixed-length ISA segment: 106 bytes with its terminator, every element
/// separator at its fixed offset, ISA16 at 104 and the terminator at 105.
inline std::string isa(Delimiters d = {}, std::string_view control = "000000905") {
  const std::vector<std::string> fields = {
      "ISA",          "00",        padded("", 10), "00",           padded("", 10), "ZZ",
      padded("SENDER", 15), "ZZ", padded("RECEIVER", 15), "240315", "1200",       "^",
      "00501",        padded(control, 9), "0", "P",  std::string(1, d.component)};
  std::string out;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) out.push_back(d.element);
    out += fields[k];
  }
  out.push_back(d.terminator);
  if (out.size() != 106) ADD_FAILURE() << "ISA builder made " << out.size() << " bytes";
  return out;
}

inline constexpr std::string_view gs = "GS*HP*SENDER*RECEIVER*20240315*1200*7*X*005010X221A1~";

/// Wraps segments in ISA, GS, GE and IEA. Segment 1 is the ISA, 2 the GS.
inline std::string envelope(std::string_view segments, Delimiters d = {}) {
  return isa(d) + withDelimiters(std::string(gs) + std::string(segments) + "GE*1*7~IEA*1*000000905~", d);
}

/// Wraps segments (each ending in "~") in ST and an SE whose count is right,
/// empty segments included.
inline std::string transaction(std::string_view segments, std::string_view control = "0001",
                               std::string_view type = "835") {
  std::size_t count = 2;
  for (const char c : segments) count += c == '~' ? 1 : 0;
  return "ST*" + std::string(type) + "*" + std::string(control) + "*005010X221A1~" + std::string(segments) +
         "SE*" + std::to_string(count) + "*" + std::string(control) + "~";
}

/// One 835 transaction in a full envelope: ISA is segment 1, GS 2, ST 3 and
/// the first of `segments` 4.
inline std::string text(std::string_view segments, Delimiters d = {}) {
  return envelope(transaction(segments), d);
}

inline std::string field(std::string_view name, std::string_view value) {
  if (value.empty()) return {};
  const bool quote = value.find(' ') != std::string_view::npos;
  return " " + std::string(name) + "=" + (quote ? "\"" + std::string(value) + "\"" : std::string(value));
}

inline std::string field(std::string_view name, std::int64_t cents) {
  return " " + std::string(name) + "=" + std::to_string(cents);
}

inline std::string field(std::string_view name, const std::optional<std::int64_t>& cents) {
  return cents ? field(name, *cents) : std::string();
}

inline std::string field(std::string_view name, const std::optional<Decimal>& q) {
  return q ? " " + std::string(name) + "=" + q->toString() : std::string();
}

// Dates by qualifier, so the description does not depend on the order of the segments.
inline std::string field(std::string_view name, const DateList& dates) {
  if (dates.empty()) return {};
  std::map<std::string, std::string> sorted;
  for (const auto& [qualifier, date] : dates) sorted.emplace(qualifier.str(), date.str());
  std::string out = " " + std::string(name) + "=";
  for (const auto& [qualifier, date] : sorted) out += (out.back() == '=' ? "" : ",") + qualifier + ":" + date;
  return out;
}

inline std::string field(std::string_view name, const List<Text>& list) {
  std::string joined;
  for (const auto& item : list) joined += (joined.empty() ? "" : ",") + item;
  return field(name, joined);
}

inline std::string describe(const Adjustment& a) {
  return "adjustment" + field("group", a.group) + field("code", a.code) + field("cents", a.cents) +
         field("quantity", a.quantity);
}

inline std::string describe(const ProviderAdjustment& p) {
  return "providerAdjustment" + field("provider", p.provider()) + field("fiscalDate", p.fiscalDate()) +
         field("reason", p.reason) + field("reference", p.reference) + field("cents", p.cents);
}

inline std::string describe(const Party& p) {
  return "party" + field("role", p.role()) + field("name", p.name()) + field("qualifier", p.qualifier()) +
         field("identifier", p.identifier());
}

inline std::string describe(const Interchange& i) {
  return "interchange" + field("senderQualifier", i.senderQualifier) + field("senderID", i.senderID) +
         field("receiverQualifier", i.receiverQualifier) + field("receiverID", i.receiverID) +
         field("version", i.version) + field("control", i.control) + field("usage", i.usage);
}

inline std::string describe(const FunctionalGroup& g) {
  return "group" + field("code", g.code) + field("sender", g.sender) + field("receiver", g.receiver) +
         field("date", g.date) + field("time", g.time) + field("control", g.control) +
         field("agency", g.agency) + field("version", g.version);
}

/// One line per service line, with its adjustments and remarks indented below.
inline std::string describe(const Service& s, std::string_view indent = "") {
  std::string out = std::string(indent) + "service" + field("qualifier", s.qualifier) +
                    field("procedure", s.procedure) + field("modifiers", s.modifiers()) + field("billed", s.billed) +
                    field("paid", s.paid) + field("units", s.units()) + field("revenueCode", s.revenueCode()) +
                    field("originalProcedure", s.originalProcedure()) + field("originalUnits", s.originalUnits()) +
                    field("dates", s.dates()) + field("allowed", s.allowed()) + field("reference", s.reference()) +
                    field("remarks", s.remarks()) + "\n";
  for (const auto& a : s.adjustments) out += std::string(indent) + "  " + describe(a) + "\n";
  return out;
}

inline std::string describe(const Claim& c) {
  std::string out = "claim" + field("control", c.control) + field("status", c.status) +
                    field("payerControl", c.payerControl()) + field("billed", c.billed) + field("paid", c.paid) +
                    field("patientResponsibility", c.patientResponsibility()) + field("filingCode", c.filingCode()) +
                    field("facilityCode", c.facilityCode()) + field("frequencyCode", c.frequencyCode()) +
                    field("diagnosisGroup", c.diagnosisGroup()) + field("patient", c.patient()) +
                    field("memberID", c.memberID()) + field("subscriber", c.subscriber()) +
                    field("subscriberID", c.subscriberID()) + field("policyID", c.policyID()) +
                    field("dates", c.dates()) + field("allowed", c.allowed()) + field("remarks", c.remarks()) + "\n";
  for (const auto& a : c.adjustments) out += "  " + describe(a) + "\n";
  for (const auto& s : c.services) out += describe(s, "  ");
  return out;
}

/// The claims and provider adjustments of a remittance, one record a line.
inline std::string describeDetail(const Remittance& r) {
  std::string out;
  for (const auto& c : r.claims) out += describe(c);
  for (const auto& p : r.providerAdjustments) out += describe(p) + "\n";
  return out;
}

inline std::string describe(const Remittance& r) {
  std::string out = "remittance" + field("control", r.control) + field("implementation", r.implementation()) +
                    field("payer", r.payer) + field("payee", r.payee()) + field("payeeID", r.payeeID()) +
                    field("trace", r.trace) + field("traceOriginator", r.traceOriginator()) +
                    field("traceType", r.traceType()) + field("traceSupplement", r.traceSupplement()) +
                    field("handling", r.handling()) + field("paymentDirection", r.paymentDirection()) +
                    field("paymentMethod", r.paymentMethod()) + field("paymentFormat", r.paymentFormat()) +
                    field("paymentDate", r.paymentDate) + field("dates", r.dates()) + field("payment", r.payment) +
                    "\n";
  if (r.interchange) out += "  " + describe(*r.interchange) + "\n";
  if (r.group) out += "  " + describe(*r.group) + "\n";
  for (const auto& p : r.parties()) out += "  " + describe(p) + "\n";
  return out + describeDetail(r);
}

/// The remittances of a text that must parse; records a failure otherwise.
inline Remittances parseOK(std::string_view text) {
  auto result = ERAParser::parse(text);
  if (auto* error = std::get_if<ERAError>(&result)) {
    ADD_FAILURE() << "unexpected error: " << error->message();
    return {};
  }
  return std::get<Remittances>(std::move(result));
}

/// The single remittance of a text that must parse to exactly one.
inline Remittance parseOne(std::string_view text) {
  auto all = parseOK(text);
  if (all.size() != 1) {
    ADD_FAILURE() << "expected one remittance, got " << all.size();
    return {};
  }
  return std::move(all.front());
}

/// The error of a text that must fail; records a failure otherwise.
inline ERAError parseError(std::string_view text) {
  auto result = ERAParser::parse(text);
  if (auto* error = std::get_if<ERAError>(&result)) return *error;
  ADD_FAILURE() << "parsed " << std::get<0>(result).size() << " remittance(s), expected an error";
  return {};
}

/// A text that must fail, with the error it must give.
struct RejectRow {
  const char* name;
  std::string text;
  ERAError::Kind kind;
  std::int64_t segment;  // 0 for the cases that carry none
  std::string message;   // the whole user-facing sentence
};

inline void PrintTo(const RejectRow& row, std::ostream* os) { *os << row.name; }

/// Names a table row's test after the row (the macro's own `info` would be shadowed by a lambda).
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

/// Checks one reject row; a helper so each test file keeps its own table.
inline void expectRejected(const RejectRow& row) {
  const ERAError error = parseError(row.text);
  EXPECT_EQ(error.kind, row.kind);
  EXPECT_EQ(error.segmentNumber, row.segment);
  EXPECT_EQ(error.message(), row.message);
}

/// The text with control bytes shown as escapes, for readable failures.
inline std::string visible(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (b < 0x20 || b == 0x7F) {
      constexpr char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace x12

// Printers found by GoogleTest through argument-dependent lookup, so a failed
// comparison shows fields rather than bytes.
inline void PrintTo(const Adjustment& a, std::ostream* os) { *os << x12::describe(a); }
inline void PrintTo(const ProviderAdjustment& p, std::ostream* os) { *os << x12::describe(p); }
inline void PrintTo(const Party& p, std::ostream* os) { *os << x12::describe(p); }
inline void PrintTo(const Interchange& i, std::ostream* os) { *os << x12::describe(i); }
inline void PrintTo(const FunctionalGroup& g, std::ostream* os) { *os << x12::describe(g); }
inline void PrintTo(const Service& s, std::ostream* os) { *os << x12::describe(s); }
inline void PrintTo(const Claim& c, std::ostream* os) { *os << x12::describe(c); }
inline void PrintTo(const Remittance& r, std::ostream* os) { *os << x12::describe(r); }
