#pragma once

// Compact builders for hand-made model values, so each test shows only the
// fields that matter to it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parser/Remittance.h"

namespace builders {

/// A payment, with claims that paid `claimsPaid` and provider adjustments
/// (reason WO) of `providerAdjustments`, when given.
inline Remittance payment(std::string trace, std::int64_t cents, const std::vector<std::int64_t>& claimsPaid = {},
                          const std::vector<std::int64_t>& providerAdjustments = {}) {
  Remittance r;
  r.control = "0001";
  r.trace = std::move(trace);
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
  c.control = std::move(control);
  c.status = "1";
  c.billed = billed;
  c.paid = paid;
  c.patientResponsibility = patientShare;
  return c;
}

inline Service service(std::string procedure, std::vector<std::string> modifiers,
                       std::int64_t billed, std::int64_t paid) {
  Service s;
  s.qualifier = "HC";
  s.procedure = std::move(procedure);
  s.modifiers = std::move(modifiers);
  s.billed = billed;
  s.paid = paid;
  return s;
}

inline Adjustment adjustment(std::string group, std::string code, std::int64_t cents) {
  Adjustment a;
  a.group = std::move(group);
  a.code = std::move(code);
  a.cents = cents;
  return a;
}

inline ProviderAdjustment providerAdjustment(std::string reason, std::string reference,
                                             std::int64_t cents) {
  ProviderAdjustment p;
  p.provider = "1999999984";
  p.fiscalDate = "2024-12-31";
  p.reason = std::move(reason);
  p.reference = std::move(reference);
  p.cents = cents;
  return p;
}

/// The remittance of the report's worked example: one claim with one service line.
inline Remittance workedExample() {
  Remittance r = payment("12345", 10000);
  r.payer = "EXAMPLE HEALTH PLAN";
  r.paymentDate = "2024-03-01";

  Claim c = claim("PCN1", 15000, 10000, 2000);
  c.payerControl = "CLM9";
  c.patient = "JANE Q SAMPLE";
  c.memberID = "M123";
  c.policyID = "G77";
  c.dates = {{"232", "2024-02-01"}, {"233", "2024-02-03"}};
  c.adjustments = {adjustment("CO", "45", 3000)};

  Service s = service("99213", {"25"}, 15000, 10000);
  s.dates = {{"472", "2024-02-01"}};
  s.adjustments = {adjustment("PR", "2", 2000)};
  s.remarks = {"N130"};
  c.services = {s};

  r.claims = {c};
  return r;
}

}  // namespace builders
