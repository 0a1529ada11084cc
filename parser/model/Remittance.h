#pragma once

// The parsed model: plain value records, no back references. Money is signed
// 64-bit cents everywhere; an optional amount that is absent is not 0. Text
// fields are never absent: a missing element is the empty text. Dates are
// "CCYY-MM-DD" or empty; a `dates` list goes from a DTM qualifier to a date.
//
// Texts are views into the TextStore of their file, which each Remittance
// holds in `source`: a copy of a Remittance keeps its texts valid. A record
// taken out of its Remittance is valid while that Remittance (or a copy) lives.
//
// Fields that many records leave empty live out of line, in an `extras`
// record (the pairs of one PLB share a `source`, the sets of one ISA or GS
// share it), and are read and written through functions of their names, so
// that a file of millions of bare sets, parties, claims, lines or pairs
// stays small.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "parser/model/Decimal.h"
#include "parser/model/DateList.h"
#include "parser/model/List.h"
#include "parser/model/Sparse.h"
#include "parser/model/Text.h"
#include "parser/model/TextStore.h"

/// One ISA segment, kept once for the transaction sets within it.
struct Interchange {
  Text senderQualifier;    // ISA05
  Text senderID;           // ISA06, trimmed of its padding
  Text receiverQualifier;  // ISA07
  Text receiverID;         // ISA08, trimmed of its padding
  Text version;            // ISA12
  Text control;            // ISA13
  Text usage;              // ISA15, production or test

  /// Every field above, for Held.
  static constexpr auto fields() {
    return std::tuple{&Interchange::senderQualifier, &Interchange::senderID, &Interchange::receiverQualifier,
                      &Interchange::receiverID,      &Interchange::version,  &Interchange::control,
                      &Interchange::usage};
  }
  friend bool operator==(const Interchange&, const Interchange&) = default;
};

/// One GS segment, kept once for the transaction sets within it.
struct FunctionalGroup {
  Text code;      // GS01
  Text sender;    // GS02
  Text receiver;  // GS03
  Text date;      // GS04, normalized; a six-digit date gives ""
  Text time;      // GS05 as written
  Text control;   // GS06
  Text agency;    // GS07
  Text version;   // GS08

  /// Every field above, for Held.
  static constexpr auto fields() {
    return std::tuple{&FunctionalGroup::code,    &FunctionalGroup::sender,  &FunctionalGroup::receiver,
                      &FunctionalGroup::date,    &FunctionalGroup::time,    &FunctionalGroup::control,
                      &FunctionalGroup::agency,  &FunctionalGroup::version};
  }
  friend bool operator==(const FunctionalGroup&, const FunctionalGroup&) = default;
};

/// The texts of one N1 segment.
struct PartyFields {
  Text role;        // N101, e.g. "PR" payer, "PE" payee
  Text name;        // N102
  Text qualifier;   // N103
  Text identifier;  // N104

  /// Every field above, for Sparse.
  static constexpr auto fields() {
    return std::tuple{&PartyFields::role, &PartyFields::name, &PartyFields::qualifier, &PartyFields::identifier};
  }
  friend bool operator==(const PartyFields&, const PartyFields&) = default;
};

/// One N1 segment, in 8 bytes: a bare "N1~" may repeat millions of times.
struct Party {
  Sparse<PartyFields> fields;

  Party() = default;
  Party(Text role, Text name, Text qualifier, Text identifier) {
    fields.edit() = PartyFields{role, name, qualifier, identifier};
  }

  const Text& role() const noexcept { return fields.read<&PartyFields::role>(); }
  Text& role() { return fields.edit().role; }
  const Text& name() const noexcept { return fields.read<&PartyFields::name>(); }
  Text& name() { return fields.edit().name; }
  const Text& qualifier() const noexcept { return fields.read<&PartyFields::qualifier>(); }
  Text& qualifier() { return fields.edit().qualifier; }
  const Text& identifier() const noexcept { return fields.read<&PartyFields::identifier>(); }
  Text& identifier() { return fields.edit().identifier; }

  friend bool operator==(const Party&, const Party&) = default;
};

/// One group/reason/amount/quantity triple of a CAS segment.
struct Adjustment {
  Text group;                // CAS01, e.g. "CO" or "PR"
  Text code;                 // the triple's reason code; never empty
  std::int64_t cents = 0;  // the triple's amount
  Quantity quantity;       // absent when empty; absent is not 0

  // Decimal compares by value, so quantities 1 and 1.0 are equal.
  friend bool operator==(const Adjustment&, const Adjustment&) = default;
};

/// What every pair of one PLB segment has in common, kept once for them all.
struct ProviderAdjustmentSource {
  Text provider;    // PLB01
  Text fiscalDate;  // PLB02, normalized

  /// Both fields, for Sparse.
  static constexpr auto fields() {
    return std::tuple{&ProviderAdjustmentSource::provider, &ProviderAdjustmentSource::fiscalDate};
  }
  friend bool operator==(const ProviderAdjustmentSource&, const ProviderAdjustmentSource&) = default;
};

/// One reason/amount pair of a PLB segment.
struct ProviderAdjustment {
  Text reason;             // first component of the identifier; never empty
  Text reference;          // the further components, joined again; "" when none
  std::int64_t cents = 0;  // the pair's amount, sign as written
  Sparse<ProviderAdjustmentSource> source;  // shared with the other pairs of its segment

  const Text& provider() const noexcept { return source.read<&ProviderAdjustmentSource::provider>(); }
  Text& provider() { return source.edit().provider; }
  const Text& fiscalDate() const noexcept { return source.read<&ProviderAdjustmentSource::fiscalDate>(); }
  Text& fiscalDate() { return source.edit().fiscalDate; }
};

/// The fields of a service line that many files leave empty.
struct ServiceExtras {
  List<Text> modifiers;                  // non-empty SVC01-3..6, at most 4
  std::optional<Decimal> units;          // SVC05
  Text revenueCode;                      // SVC04
  Text originalProcedure;                // SVC06 whole, separators included
  std::optional<Decimal> originalUnits;  // SVC07
  DateList dates;                        // service-level DTM
  std::optional<std::int64_t> allowed;   // AMT02 of the last AMT*B6
  Text reference;                        // REF02 of the last REF*6R
  List<Text> remarks;                    // LQ02 of each LQ*HE

  /// Every field above, for Sparse.
  static constexpr auto fields() {
    return std::tuple{&ServiceExtras::modifiers,     &ServiceExtras::units,         &ServiceExtras::revenueCode,
                      &ServiceExtras::originalProcedure, &ServiceExtras::originalUnits, &ServiceExtras::dates,
                      &ServiceExtras::allowed,       &ServiceExtras::reference,     &ServiceExtras::remarks};
  }
  friend bool operator==(const ServiceExtras&, const ServiceExtras&) = default;
};

/// One SVC segment and the segments that follow it. The fields a service
/// line may leave empty are read and written through functions of their
/// names, so that a line of SVC01-03 alone costs 48 bytes.
struct Service {
  Text qualifier;                // SVC01-1
  Text procedure;                // SVC01-2; "" when SVC01 has one component
  std::int64_t billed = 0;       // SVC02
  std::int64_t paid = 0;         // SVC03
  List<Adjustment> adjustments;  // service-level CAS triples
  Sparse<ServiceExtras> extras;

  const List<Text>& modifiers() const noexcept { return extras.read<&ServiceExtras::modifiers>(); }
  List<Text>& modifiers() { return extras.edit().modifiers; }
  const std::optional<Decimal>& units() const noexcept { return extras.read<&ServiceExtras::units>(); }
  std::optional<Decimal>& units() { return extras.edit().units; }
  const Text& revenueCode() const noexcept { return extras.read<&ServiceExtras::revenueCode>(); }
  Text& revenueCode() { return extras.edit().revenueCode; }
  const Text& originalProcedure() const noexcept { return extras.read<&ServiceExtras::originalProcedure>(); }
  Text& originalProcedure() { return extras.edit().originalProcedure; }
  const std::optional<Decimal>& originalUnits() const noexcept { return extras.read<&ServiceExtras::originalUnits>(); }
  std::optional<Decimal>& originalUnits() { return extras.edit().originalUnits; }
  const DateList& dates() const noexcept { return extras.read<&ServiceExtras::dates>(); }
  DateList& dates() { return extras.edit().dates; }
  const std::optional<std::int64_t>& allowed() const noexcept { return extras.read<&ServiceExtras::allowed>(); }
  std::optional<std::int64_t>& allowed() { return extras.edit().allowed; }
  const Text& reference() const noexcept { return extras.read<&ServiceExtras::reference>(); }
  Text& reference() { return extras.edit().reference; }
  const List<Text>& remarks() const noexcept { return extras.read<&ServiceExtras::remarks>(); }
  List<Text>& remarks() { return extras.edit().remarks; }
};

/// The fields of a claim that many files leave empty.
struct ClaimExtras {
  std::optional<std::int64_t> patientResponsibility;  // CLP05; absent when empty
  Text payerControl;                    // CLP07
  Text filingCode;                      // CLP06
  Text facilityCode;                    // CLP08
  Text frequencyCode;                   // CLP09
  Text diagnosisGroup;                  // CLP11
  Text patient;                         // name of the last NM1*QC
  Text memberID;                        // NM109 of that NM1
  Text subscriber;                      // name of the last NM1*IL
  Text subscriberID;                    // NM109 of that NM1
  Text policyID;                        // REF02 of the last REF*IG
  DateList dates;                       // claim-level DTM
  std::optional<std::int64_t> allowed;  // AMT02 of the last claim-level AMT*B6
  List<Text> remarks;                   // claim-level LQ*HE

  /// Every field above, for Sparse.
  static constexpr auto fields() {
    return std::tuple{&ClaimExtras::patientResponsibility, &ClaimExtras::payerControl, &ClaimExtras::filingCode,
                      &ClaimExtras::facilityCode,          &ClaimExtras::frequencyCode, &ClaimExtras::diagnosisGroup,
                      &ClaimExtras::patient,               &ClaimExtras::memberID,     &ClaimExtras::subscriber,
                      &ClaimExtras::subscriberID,          &ClaimExtras::policyID,     &ClaimExtras::dates,
                      &ClaimExtras::allowed,               &ClaimExtras::remarks};
  }
  friend bool operator==(const ClaimExtras&, const ClaimExtras&) = default;
};

/// One CLP segment and the segments that follow it. As for a service line,
/// the fields a claim may leave empty go through functions of their names:
/// a claim of CLP01-04 alone costs 56 bytes.
struct Claim {
  Text control;              // CLP01, patient control number
  Text status;               // CLP02
  std::int64_t billed = 0;   // CLP03
  std::int64_t paid = 0;     // CLP04; may be negative (a reversal)
  List<Service> services;
  List<Adjustment> adjustments;  // claim-level CAS triples
  Sparse<ClaimExtras> extras;

  const std::optional<std::int64_t>& patientResponsibility() const noexcept {
    return extras.read<&ClaimExtras::patientResponsibility>();
  }
  std::optional<std::int64_t>& patientResponsibility() { return extras.edit().patientResponsibility; }
  const Text& payerControl() const noexcept { return extras.read<&ClaimExtras::payerControl>(); }
  Text& payerControl() { return extras.edit().payerControl; }
  const Text& filingCode() const noexcept { return extras.read<&ClaimExtras::filingCode>(); }
  Text& filingCode() { return extras.edit().filingCode; }
  const Text& facilityCode() const noexcept { return extras.read<&ClaimExtras::facilityCode>(); }
  Text& facilityCode() { return extras.edit().facilityCode; }
  const Text& frequencyCode() const noexcept { return extras.read<&ClaimExtras::frequencyCode>(); }
  Text& frequencyCode() { return extras.edit().frequencyCode; }
  const Text& diagnosisGroup() const noexcept { return extras.read<&ClaimExtras::diagnosisGroup>(); }
  Text& diagnosisGroup() { return extras.edit().diagnosisGroup; }
  const Text& patient() const noexcept { return extras.read<&ClaimExtras::patient>(); }
  Text& patient() { return extras.edit().patient; }
  const Text& memberID() const noexcept { return extras.read<&ClaimExtras::memberID>(); }
  Text& memberID() { return extras.edit().memberID; }
  const Text& subscriber() const noexcept { return extras.read<&ClaimExtras::subscriber>(); }
  Text& subscriber() { return extras.edit().subscriber; }
  const Text& subscriberID() const noexcept { return extras.read<&ClaimExtras::subscriberID>(); }
  Text& subscriberID() { return extras.edit().subscriberID; }
  const Text& policyID() const noexcept { return extras.read<&ClaimExtras::policyID>(); }
  Text& policyID() { return extras.edit().policyID; }
  const DateList& dates() const noexcept { return extras.read<&ClaimExtras::dates>(); }
  DateList& dates() { return extras.edit().dates; }
  const std::optional<std::int64_t>& allowed() const noexcept { return extras.read<&ClaimExtras::allowed>(); }
  std::optional<std::int64_t>& allowed() { return extras.edit().allowed; }
  const List<Text>& remarks() const noexcept { return extras.read<&ClaimExtras::remarks>(); }
  List<Text>& remarks() { return extras.edit().remarks; }
};

/// The fields of a transaction set that the least one leaves empty.
struct RemittanceExtras {
  Text implementation;     // ST03
  List<Party> parties;     // every N1, in order
  Text payee;              // N102 of the last N1*PE
  Text payeeID;            // N104 of that N1
  Text traceOriginator;    // TRN03
  Text traceType;          // TRN01
  Text traceSupplement;    // TRN04
  Text handling;           // BPR01
  Text paymentDirection;   // BPR03
  Text paymentMethod;      // BPR04
  Text paymentFormat;      // BPR05
  DateList dates;          // DTM outside any claim

  /// Every field above, for Sparse.
  static constexpr auto fields() {
    return std::tuple{&RemittanceExtras::implementation,   &RemittanceExtras::parties,
                      &RemittanceExtras::payee,            &RemittanceExtras::payeeID,
                      &RemittanceExtras::traceOriginator,  &RemittanceExtras::traceType,
                      &RemittanceExtras::traceSupplement,  &RemittanceExtras::handling,
                      &RemittanceExtras::paymentDirection, &RemittanceExtras::paymentMethod,
                      &RemittanceExtras::paymentFormat,    &RemittanceExtras::dates};
  }
  friend bool operator==(const RemittanceExtras&, const RemittanceExtras&) = default;
};

/// One complete 835 transaction set (ST..SE). The ISA and GS it lies in are
/// shared with the other sets of the same envelope, and its fields that a
/// set may leave empty go through functions of their names, so that the
/// least set, "ST*835*1~BPR**0~SE*3*1~", costs 96 bytes.
struct Remittance {
  Held<Interchange> interchange;    // the ISA open at ST, if any
  Held<FunctionalGroup> group;      // the GS open at ST, if any
  Text control;                     // ST02; never empty
  Text payer;                       // N102 of the last N1*PR
  Text trace;                       // TRN02
  Text paymentDate;                 // BPR16, normalized
  std::int64_t payment = 0;         // BPR02
  List<Claim> claims;
  List<ProviderAdjustment> providerAdjustments;
  Sparse<RemittanceExtras> extras;
  std::shared_ptr<const TextStore> source;  // keeps the texts above alive

  const Text& implementation() const noexcept { return extras.read<&RemittanceExtras::implementation>(); }
  Text& implementation() { return extras.edit().implementation; }
  const List<Party>& parties() const noexcept { return extras.read<&RemittanceExtras::parties>(); }
  List<Party>& parties() { return extras.edit().parties; }
  const Text& payee() const noexcept { return extras.read<&RemittanceExtras::payee>(); }
  Text& payee() { return extras.edit().payee; }
  const Text& payeeID() const noexcept { return extras.read<&RemittanceExtras::payeeID>(); }
  Text& payeeID() { return extras.edit().payeeID; }
  const Text& traceOriginator() const noexcept { return extras.read<&RemittanceExtras::traceOriginator>(); }
  Text& traceOriginator() { return extras.edit().traceOriginator; }
  const Text& traceType() const noexcept { return extras.read<&RemittanceExtras::traceType>(); }
  Text& traceType() { return extras.edit().traceType; }
  const Text& traceSupplement() const noexcept { return extras.read<&RemittanceExtras::traceSupplement>(); }
  Text& traceSupplement() { return extras.edit().traceSupplement; }
  const Text& handling() const noexcept { return extras.read<&RemittanceExtras::handling>(); }
  Text& handling() { return extras.edit().handling; }
  const Text& paymentDirection() const noexcept { return extras.read<&RemittanceExtras::paymentDirection>(); }
  Text& paymentDirection() { return extras.edit().paymentDirection; }
  const Text& paymentMethod() const noexcept { return extras.read<&RemittanceExtras::paymentMethod>(); }
  Text& paymentMethod() { return extras.edit().paymentMethod; }
  const Text& paymentFormat() const noexcept { return extras.read<&RemittanceExtras::paymentFormat>(); }
  Text& paymentFormat() { return extras.edit().paymentFormat; }
  const DateList& dates() const noexcept { return extras.read<&RemittanceExtras::dates>(); }
  DateList& dates() { return extras.edit().dates; }

  // Derived values, computed on read. The sums cannot overflow for any text
  // the parser accepts: every amount is below 10^11 cents and a text is
  // below 32 MiB.
  Text interchangeControl() const;
  Text groupControl() const;
  std::int64_t claimPaid() const;
  /// Absent claim shares count as 0.
  std::int64_t patientResponsibility() const;
  std::int64_t providerAdjustment() const;
  /// Provider adjustments enter with their stored sign: a positive one lowers it.
  std::int64_t expectedPayment() const { return claimPaid() - providerAdjustment(); }
  std::int64_t variance() const { return payment - expectedPayment(); }
};

// The list of sets, which needs Remittance whole.
#include "parser/model/Remittances.h"
