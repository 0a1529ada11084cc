#pragma once

// What a piece carries across a cut into a record begun before it (the set,
// the claim, the line open at its start). The piece fills its own copy of
// that record, every text of it unwritten at first; the join then takes,
// field by field over the record's list of fields, what the piece wrote over
// what the pieces before it read, by one rule per kind of field:
//
//   a text       the later wins once a segment wrote it, also when empty;
//   an optional  the later wins when it holds a value (a record's optionals
//                are written with a value once it is open: an AMT);
//   a list       the later's records follow the earlier's;
//   dates        the later's date under a qualifier replaces the earlier's.
//
// A field added to a record's `fields()` is carried with nothing more.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "parser/model/DateList.h"
#include "parser/model/List.h"
#include "parser/model/Remittance.h"
#include "parser/model/Text.h"
#include "parser/model/TextStore.h"

namespace ERAParser::detail {

namespace carried {
// The byte an unwritten text views: no text of a file or an arena lies here.
inline constexpr char unwrittenByte[1] = {'\0'};

template <class V>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {};
template <class V>
struct IsList : std::false_type {};
template <class V>
struct IsList<List<V>> : std::true_type {};
}  // namespace carried

/// A text that no segment wrote.
inline Text unwritten() { return Text(std::string_view(carried::unwrittenByte, 1)); }
inline bool isUnwritten(const Text& text) noexcept { return text.data() == carried::unwrittenByte; }

/// The fields of a set's own record that a piece may write after a cut.
/// The rest are carried otherwise: its lists by the join's pieces of the
/// set, its envelopes filled in by the join, its BPR amount read once
/// before any cut (a second BPR fails), its store kept by the result.
constexpr auto setFields() {
  return std::tuple{&Remittance::control, &Remittance::payer, &Remittance::trace, &Remittance::paymentDate};
}
// A field added to the set's record must be named above or said to be
// carried otherwise.
static_assert(sizeof(Remittance) == sizeof(Held<Interchange>) + sizeof(Held<FunctionalGroup>) + 4 * sizeof(Text) +
                                        sizeof(std::int64_t) + sizeof(List<Claim>) +
                                        sizeof(List<ProviderAdjustment>) + sizeof(Sparse<RemittanceExtras>) +
                                        sizeof(std::shared_ptr<const TextStore>),
              "every field of Remittance is carried across a cut");

/// Marks every text of `record` among `fields` unwritten, for a piece to
/// fill what it reads of a record begun before it.
template <class T, class Fields>
void leaveUnwritten(T& record, const Fields& fields) {
  std::apply(
      [&](auto... field) {
        (
            [&] {
              if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record.*field)>, Text>)
                record.*field = unwritten();
            }(),
            ...);
      },
      fields);
}

/// Takes into `earlier` what a later piece wrote to its copy of the same
/// record, by the rule of each field's kind; merged lists are kept in `store`.
template <class T, class Fields>
void carryInto(T& earlier, const T& later, const Fields& fields, TextStore& store) {
  std::apply(
      [&](auto... field) {
        (
            [&] {
              auto& to = earlier.*field;
              const auto& from = later.*field;
              using Field = std::remove_cvref_t<decltype(to)>;
              if constexpr (std::is_same_v<Field, Text>) {
                if (!isUnwritten(from)) to = from;
              } else if constexpr (carried::IsOptional<Field>::value) {
                if (from) to = from;
              } else if constexpr (std::is_same_v<Field, DateList>) {
                if (from.empty()) return;
                if (to.empty()) {
                  to = from;
                  return;
                }
                List<DatedText> merged;
                merged.reserve(to.size() + from.size());
                for (const DatedText& entry : to) merged.push_back(entry);
                for (const DatedText& entry : from) setDate(merged, entry.qualifier, entry.date);
                to = DateList(store.keep(merged));
              } else if constexpr (carried::IsList<Field>::value) {
                if (from.empty()) return;
                if (to.empty()) {
                  to = from;
                  return;
                }
                Field all;
                all.reserve(to.size() + from.size());
                for (const auto& record : std::as_const(to)) all.push_back(record);
                for (const auto& record : from) all.push_back(record);
                to = store.keep(all);
              } else {
                static_assert(!sizeof(Field), "no rule carries a field of this kind across a cut");
              }
            }(),
            ...);
      },
      fields);
}

}  // namespace ERAParser::detail
