#pragma once

// Compact builders for hand-made model values, so each test shows only the
// fields that matter to it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/model/Remittance.h"

namespace builders {

/// Keeps a text of a hand-made value for the rest of the test program, as a
/// file's store keeps the texts of a parsed one.
inline Text keep(std::string_view text) {
  static TextStore store{std::string()};
  return store.keep(text);
}

/// A payment, with claims that paid `claimsPaid` and provider adjustments
/// (reason WO) of `providerAdjustments`, when given.
inline Remittance payment(std::string trace, std::int64_t cents, const std::vector<std::int64_t>& claimsPaid = {},
                          const std::vector<std::int64_t>& providerAdjustments = {}) {
  Remittance r;
  r.control = "0001";
  r.trace = keep(trace);
  r.payment = cents;
  for (const std::int64_t paid : claimsPaid) {
    Claim c;
    c.paid = paid;
    r.claims.push_back(c);
  }
  for (const std::int64_t adjustment : providerAdjustments) {
    ProviderAdjustment p;
    p.reason = "WO";
    p.cents = adjustment;
    r.providerAdjustments.push_back(p);
  }
  return r;
}

inline Claim claim(std::string control, std::int64_t billed, std::int64_t paid,
                   std::optional<std::int64_t> patientShare) {
  Claim c;
  c.control = keep(control);
  c.status = "1";
  c.billed = billed;
  c.paid = paid;
  c.patientResponsibility() = patientShare;
  return c;
}

inline Service service(std::string procedure, std::vector<std::string> modifiers,
                       std::int64_t billed, std::int64_t paid) {
  Service s;
  s.qualifier = "HC";
  s.procedure = keep(procedure);
  for (const std::string& modifier : modifiers) s.modifiers().push_back(keep(modifier));
  s.billed = billed;
  s.paid = paid;
  return s;
}

inline Adjustment adjustment(std::string group, std::string code, std::int64_t cents) {
  Adjustment a;
  a.group = keep(group);
  a.code = keep(code);
  a.cents = cents;
  return a;
}

inline ProviderAdjustment providerAdjustment(std::string reason, std::string reference,
                                             std::int64_t cents) {
  ProviderAdjustment p;
  p.provider() = "1999999984";
  p.fiscalDate() = "2024-12-31";
  p.reason = keep(reason);
  p.reference = keep(reference);
  p.cents = cents;
  return p;
}

/// The remittance of the report's worked example: one claim with one service line.
inline Remittance workedExample() {
  Remittance r = payment("12345", 10000);
  r.payer = "EXAMPLE HEALTH PLAN";
  r.paymentDate = "2024-03-01";

  Claim c = claim("PCN1", 15000, 10000, 2000);
  c.payerControl() = "CLM9";
  c.patient() = "JANE Q SAMPLE";
  c.memberID() = "M123";
  c.policyID() = "G77";
  c.dates() = {{"232", "2024-02-01"}, {"233", "2024-02-03"}};
  c.adjustments = {adjustment("CO", "45", 3000)};

  Service s = service("99213", {"25"}, 15000, 10000);
  s.dates() = {{"472", "2024-02-01"}};
  s.adjustments = {adjustment("PR", "2", 2000)};
  s.remarks() = {"N130"};
  c.services = {s};

  r.claims = {c};
  return r;
}

}  // namespace builders
