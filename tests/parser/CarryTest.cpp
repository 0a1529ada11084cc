// What a piece wrote of a record begun before it is taken into that record
// field by field, over the record's own list of fields: every field, the
// ones a parse writes today and any added later, is kept when the piece
// wrote it, also empty, and left as it was when it did not.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "parser/split/Carry.h"

namespace {

using ERAParser::detail::carryInto;
using ERAParser::detail::leaveUnwritten;
using ERAParser::detail::setFields;

// A party as a parse keeps it, in the store: records kept there are never
// destroyed, so they own nothing.
Party party(TextStore& store, Text role, Text name) {
  PartyFields fields{role, name, "", ""};
  Party kept;
  kept.fields = store.keepSparse(fields);
  return kept;
}

// A value of each kind of field, told apart by `which`: 0 what the pieces
// before the cut read, 1 what the piece after it wrote.
template <class F>
F sample(int which, TextStore& store) {
  if constexpr (std::is_same_v<F, Text>) {
    // The later write is empty: an empty write must still replace.
    return which == 0 ? Text("EARLIER") : Text();
  } else if constexpr (std::is_same_v<F, std::optional<std::int64_t>>) {
    return which == 0 ? 100 : 0;
  } else if constexpr (std::is_same_v<F, std::optional<Decimal>>) {
    return Decimal::fromText(which == 0 ? "1.5" : "0");
  } else if constexpr (std::is_same_v<F, List<Text>>) {
    return which == 0 ? List<Text>{"E1", "E2"} : List<Text>{"L1"};
  } else if constexpr (std::is_same_v<F, List<Party>>) {
    return which == 0 ? List<Party>{party(store, "PR", "E")} : List<Party>{party(store, "PE", "L")};
  } else {
    static_assert(std::is_same_v<F, DateList>);
    return which == 0 ? DateList{{"472", "2024-01-01"}, {"150", "2024-01-02"}} : DateList{{"472", "2024-02-01"}};
  }
}

// What the field holds once the later write is carried into the earlier.
template <class F>
F carried(TextStore& store) {
  if constexpr (std::is_same_v<F, List<Text>>) {
    return List<Text>{"E1", "E2", "L1"};
  } else if constexpr (std::is_same_v<F, List<Party>>) {
    return List<Party>{party(store, "PR", "E"), party(store, "PE", "L")};
  } else if constexpr (std::is_same_v<F, DateList>) {
    return DateList{{"472", "2024-02-01"}, {"150", "2024-01-02"}};
  } else {
    return sample<F>(1, store);
  }
}

template <class T, class Fields>
T filled(const Fields& fields, TextStore& store) {
  T record{};
  std::apply([&](auto... field) { ((record.*field = sample<std::remove_cvref_t<decltype(record.*field)>>(0, store)), ...); },
             fields);
  return record;
}

// Every field but the one numbered `written` is as it was.
template <std::size_t K = 0, class T, class Fields>
void expectOthersKept(std::size_t written, const T& joined, const T& earlier, const Fields& fields,
                      const char* record) {
  if constexpr (K < std::tuple_size_v<Fields>) {
    const auto field = std::get<K>(fields);
    if (K != written) {
      EXPECT_TRUE(joined.*field == earlier.*field) << record << ": field " << K << " changed by a write to field "
                                                   << written;
    }
    expectOthersKept<K + 1>(written, joined, earlier, fields, record);
  }
}

// For each field in turn, a piece that wrote only that field changes only it.
template <std::size_t I = 0, class T, class Fields>
void expectEachCarried(const T& earlier, const Fields& fields, TextStore& store, const char* record) {
  if constexpr (I < std::tuple_size_v<Fields>) {
    const auto written = std::get<I>(fields);
    using F = std::remove_cvref_t<decltype(earlier.*written)>;
    T later{};
    leaveUnwritten(later, fields);
    later.*written = sample<F>(1, store);
    T joined = earlier;
    carryInto(joined, later, fields, store);
    EXPECT_TRUE(joined.*written == carried<F>(store)) << record << ": field " << I << " written after the cut was lost";
    expectOthersKept(I, joined, earlier, fields, record);
    expectEachCarried<I + 1>(earlier, fields, store, record);
  }
}

template <class T, class Fields>
void expectEachFieldCarried(const Fields& fields, const char* record) {
  TextStore store(std::string{});
  const T earlier = filled<T>(fields, store);
  // A piece that wrote nothing changes nothing.
  T nothing = earlier;
  T unwrittenCopy{};
  leaveUnwritten(unwrittenCopy, fields);
  carryInto(nothing, unwrittenCopy, fields, store);
  expectOthersKept(std::tuple_size_v<Fields>, nothing, earlier, fields, record);
  expectEachCarried(earlier, fields, store, record);
}

TEST(Carry, EveryFieldWrittenAfterACutIsKeptAndNoOther) {
  expectEachFieldCarried<ServiceExtras>(ServiceExtras::fields(), "line");
  expectEachFieldCarried<ClaimExtras>(ClaimExtras::fields(), "claim");
  expectEachFieldCarried<RemittanceExtras>(RemittanceExtras::fields(), "set");
  expectEachFieldCarried<Remittance>(setFields(), "set's own");
}

}  // namespace
