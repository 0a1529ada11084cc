/*
 * Flattens a parse result into one string for comparison, through overloads that descend from the
 * result to remittances, claims, services and adjustments. They append to one shared string, so
 * the order of the calls is the format. Texts carry their length, numbers end with a semicolon,
 * lists start with a count and absent values leave a marker, which keeps neighbouring fields from
 * running into each other. The free function at the end uses a new object for each result.
 */
#pragma once

// Every field of a parse result in one string, each text with its length, so
// that two results are equal exactly when their dumps are.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parser/ERAParser.h"

namespace ERADump {

// Nothing clears the string between calls, so a second result put into the same object would
// follow the first.
class Dump {
public:
  // The length marks where a text ends: "ab" then "c" gives "2:ab1:c", while "a" then "bc" gives
  // "1:a2:bc".
  void put(std::string_view text) {
    out_ += std::to_string(text.size());
    out_ += ':';
    out_ += text;
  }
  void put(std::int64_t value) {
    out_ += std::to_string(value);
    out_ += ';';
  }
  // An absent number becomes "-;", which differs from zero ("0;") and from a negative number,
  // where a digit follows the minus.
  void put(const std::optional<std::int64_t>& value) {
    if (value)
      put(*value);
    else
      out_ += "-;";
  }
  void put(const std::optional<Decimal>& value) {
    if (value)
      put(value->toString());
    else
      out_ += "-;";
  }
  // The cast selects the overload for an optional Decimal; passing the Quantity as it is would
  // call this same function without end.
  void put(const Quantity& value) { put(static_cast<std::optional<Decimal>>(value)); }
  void put(const List<Text>& list) {
    put(static_cast<std::int64_t>(list.size()));
    for (const Text& t : list) put(t);
  }
  // By qualifier: a date list has no order.
  void put(const DateList& dates) {
    std::map<std::string, std::string> sorted;
    for (const DatedText& d : dates) sorted.emplace(d.qualifier.str(), d.date.str());
    put(static_cast<std::int64_t>(sorted.size()));
    for (const auto& [qualifier, date] : sorted) {
      put(qualifier);
      put(date);
    }
  }
  void put(const Adjustment& a) {
    put(a.group);
    put(a.code);
    put(a.cents);
    put(a.quantity);
  }
  void put(const List<Adjustment>& list) {
    put(static_cast<std::int64_t>(list.size()));
    for (const Adjustment& a : list) put(a);
  }
  void put(const Service& s) {
    put(s.qualifier);
    put(s.procedure);
    put(s.billed);
    put(s.paid);
    put(s.adjustments);
    put(s.modifiers());
    put(s.units());
    put(s.revenueCode());
    put(s.originalProcedure());
    put(s.originalUnits());
    put(s.dates());
    put(s.allowed());
    put(s.reference());
    put(s.remarks());
  }
  void put(const Claim& c) {
    put(c.control);
    put(c.status);
    put(c.billed);
    put(c.paid);
    put(c.adjustments);
    put(static_cast<std::int64_t>(c.services.size()));
    for (const Service& s : c.services) put(s);
    put(c.patientResponsibility());
    put(c.payerControl());
    put(c.filingCode());
    put(c.facilityCode());
    put(c.frequencyCode());
    put(c.diagnosisGroup());
    put(c.patient());
    put(c.memberID());
    put(c.subscriber());
    put(c.subscriberID());
    put(c.policyID());
    put(c.dates());
    put(c.allowed());
    put(c.remarks());
  }
  void put(const Remittance& r) {
    // The presence mark keeps a missing envelope apart from one whose fields are all empty.
    out_ += r.interchange ? "I" : "-";
    if (r.interchange) {
      const Interchange& i = *r.interchange;
      for (const Text* t : {&i.senderQualifier, &i.senderID, &i.receiverQualifier, &i.receiverID, &i.version,
                            &i.control, &i.usage})
        put(*t);
    }
    out_ += r.group ? "G" : "-";
    if (r.group) {
      const FunctionalGroup& g = *r.group;
      for (const Text* t : {&g.code, &g.sender, &g.receiver, &g.date, &g.time, &g.control, &g.agency, &g.version})
        put(*t);
    }
    for (const Text* t : {&r.control, &r.implementation(), &r.payer, &r.payee(), &r.payeeID(), &r.trace,
                          &r.traceOriginator(), &r.traceType(), &r.traceSupplement(), &r.handling(),
                          &r.paymentDirection(), &r.paymentMethod(), &r.paymentFormat(), &r.paymentDate})
      put(*t);
    put(static_cast<std::int64_t>(r.parties().size()));
    for (const Party& p : r.parties()) {
      put(p.role());
      put(p.name());
      put(p.qualifier());
      put(p.identifier());
    }
    put(r.dates());
    put(r.payment);
    put(static_cast<std::int64_t>(r.claims.size()));
    for (const Claim& c : r.claims) put(c);
    put(static_cast<std::int64_t>(r.providerAdjustments.size()));
    for (const ProviderAdjustment& p : r.providerAdjustments) {
      put(p.reason);
      put(p.reference);
      put(p.cents);
      put(p.provider());
      put(p.fiscalDate());
    }
    out_ += '\n';
  }
  void put(const ERAParser::Result& result) {
    // A remittance's dump starts with "I" or "-", so the word in front keeps an error from ever
    // matching one.
    if (const auto* error = std::get_if<ERAError>(&result)) {
      out_ += "error ";
      put(static_cast<std::int64_t>(error->kind));
      put(error->message());
      return;
    }
    for (const Remittance& r : std::get<Remittances>(result)) put(r);
  }

  const std::string& str() const { return out_; }

private:
  std::string out_;
};

/// The dump of one parse result: its remittances, or its error.
inline std::string dump(const ERAParser::Result& result) {
  Dump d;
  d.put(result);
  // str() refers to a member of the local object; returning by value copies it before that object
  // ends.
  return d.str();
}

}  // namespace ERADump
