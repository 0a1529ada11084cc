#pragma once

// The parsed model: plain value records, no back references. Money is signed
// 64-bit cents everywhere; an optional amount that is absent is not 0. Text
// fields are never absent: a missing element is the empty text. Dates are
// "CCYY-MM-DD" or empty; a `dates` map goes from a DTM qualifier to a date.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parser/Decimal.h"

/// One ISA segment.
struct Interchange {
  std::string senderQualifier;    // ISA05
  std::string senderID;           // ISA06, trimmed of its padding
  std::string receiverQualifier;  // ISA07
  std::string receiverID;         // ISA08, trimmed of its padding
  std::string version;            // ISA12
  std::string control;            // ISA13
  std::string usage;              // ISA15, production or test
};

/// One GS segment.
struct FunctionalGroup {
  std::string code;      // GS01
  std::string sender;    // GS02
  std::string receiver;  // GS03
  std::string date;      // GS04, normalized; a six-digit date gives ""
  std::string time;      // GS05 as written
  std::string control;   // GS06
  std::string agency;    // GS07
  std::string version;   // GS08
};

/// One N1 segment.
struct Party {
  std::string role;        // N101, e.g. "PR" payer, "PE" payee
  std::string name;        // N102
  std::string qualifier;   // N103
  std::string identifier;  // N104
};

/// One group/reason/amount/quantity triple of a CAS segment.
struct Adjustment {
  std::string group;                // CAS01, e.g. "CO" or "PR"
  std::string code;                 // the triple's reason code; never empty
  std::int64_t cents = 0;           // the triple's amount
  std::optional<Decimal> quantity;  // absent when empty; absent is not 0

  // Decimal compares by value, so quantities 1 and 1.0 are equal.
  friend bool operator==(const Adjustment&, const Adjustment&) = default;
};

/// One reason/amount pair of a PLB segment.
struct ProviderAdjustment {
  std::string provider;    // PLB01
  std::string fiscalDate;  // PLB02, normalized
  std::string reason;      // first component of the identifier; never empty
  std::string reference;   // the further components, joined again; "" when none
  std::int64_t cents = 0;  // the pair's amount, sign as written
};

/// One SVC segment and the segments that follow it.
struct Service {
  std::string qualifier;                 // SVC01-1
  std::string procedure;                 // SVC01-2; "" when SVC01 has one component
  std::vector<std::string> modifiers;    // non-empty SVC01-3..6, at most 4
  std::int64_t billed = 0;               // SVC02
  std::int64_t paid = 0;                 // SVC03
  std::optional<Decimal> units;          // SVC05
  std::string revenueCode;               // SVC04
  std::string originalProcedure;         // SVC06 whole, separators included
  std::optional<Decimal> originalUnits;  // SVC07
  std::map<std::string, std::string> dates;  // service-level DTM
  std::optional<std::int64_t> allowed;   // AMT02 of the last AMT*B6
  std::string reference;                 // REF02 of the last REF*6R
  std::vector<Adjustment> adjustments;   // service-level CAS triples
  std::vector<std::string> remarks;      // LQ02 of each LQ*HE
};

/// One CLP segment and the segments that follow it.
struct Claim {
  std::string control;       // CLP01, patient control number
  std::string status;        // CLP02
  std::string payerControl;  // CLP07
  std::int64_t billed = 0;   // CLP03
  std::int64_t paid = 0;     // CLP04; may be negative (a reversal)
  std::optional<std::int64_t> patientResponsibility;  // CLP05; absent when empty
  std::string filingCode;      // CLP06
  std::string facilityCode;    // CLP08
  std::string frequencyCode;   // CLP09
  std::string diagnosisGroup;  // CLP11
  std::string patient;         // name of the last NM1*QC
  std::string memberID;        // NM109 of that NM1
  std::string subscriber;      // name of the last NM1*IL
  std::string subscriberID;    // NM109 of that NM1
  std::string policyID;        // REF02 of the last REF*IG
  std::map<std::string, std::string> dates;  // claim-level DTM
  std::optional<std::int64_t> allowed;       // AMT02 of the last claim-level AMT*B6
  std::vector<Service> services;
  std::vector<Adjustment> adjustments;       // claim-level CAS triples
  std::vector<std::string> remarks;          // claim-level LQ*HE
};

/// One complete 835 transaction set (ST..SE).
struct Remittance {
  std::optional<Interchange> interchange;  // the ISA open at ST, if any
  std::optional<FunctionalGroup> group;    // the GS open at ST, if any
  std::string control;                     // ST02; never empty
  std::string implementation;              // ST03
  std::vector<Party> parties;              // every N1, in order
  std::string payer;                       // N102 of the last N1*PR
  std::string payee;                       // N102 of the last N1*PE
  std::string payeeID;                     // N104 of that N1
  std::string trace;                       // TRN02
  std::string traceOriginator;             // TRN03
  std::string traceType;                   // TRN01
  std::string traceSupplement;             // TRN04
  std::string handling;                    // BPR01
  std::string paymentDirection;            // BPR03
  std::string paymentMethod;               // BPR04
  std::string paymentFormat;               // BPR05
  std::string paymentDate;                 // BPR16, normalized
  std::map<std::string, std::string> dates;  // DTM outside any claim
  std::int64_t payment = 0;                // BPR02
  std::vector<Claim> claims;
  std::vector<ProviderAdjustment> providerAdjustments;

  // Derived values, computed on read. The sums cannot overflow for any text
  // the parser accepts: every amount is below 10^11 cents and a text is
  // below 32 MiB.
  const std::string& interchangeControl() const;
  const std::string& groupControl() const;
  std::int64_t claimPaid() const;
  /// Absent claim shares count as 0.
  std::int64_t patientResponsibility() const;
  std::int64_t providerAdjustment() const;
  /// Provider adjustments enter with their stored sign: a positive one lowers it.
  std::int64_t expectedPayment() const { return claimPaid() - providerAdjustment(); }
  std::int64_t variance() const { return payment - expectedPayment(); }
};
