#pragma once

// The dates of one level of the model (a set, a claim, a line), by qualifier.

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "parser/model/List.h"
#include "parser/model/Text.h"

/// One DTM: its qualifier as written and its normalized date.
struct DatedText {
  Text qualifier;
  Text date;
};

/// Sets `date` under `qualifier` in a list of DatedText (a vector, a List):
/// a later date under the same qualifier replaces the earlier one.
template <class Dates>
void setDate(Dates& dates, Text qualifier, Text date) {
  for (DatedText& entry : dates) {
    if (entry.qualifier == qualifier) {
      entry.date = date;
      return;
    }
  }
  dates.push_back(DatedText{qualifier, date});
}

/// The dates of one level, qualifier to date, in a small flat list. A later
/// date under the same qualifier replaces the earlier one. No order.
class DateList {
public:
  DateList() = default;
  DateList(std::initializer_list<DatedText> entries) {
    for (const DatedText& e : entries) set(e.qualifier, e.date);
  }
  /// Takes entries whose qualifiers are already distinct.
  explicit DateList(List<DatedText> entries) : entries_(std::move(entries)) {}

  void set(Text qualifier, Text date) { setDate(entries_, qualifier, date); }

  /// The date under `qualifier`, or nullptr.
  const Text* find(std::string_view qualifier) const {
    for (const DatedText& e : entries_)
      if (e.qualifier == qualifier) return &e.date;
    return nullptr;
  }
  std::size_t count(std::string_view qualifier) const { return find(qualifier) ? 1 : 0; }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const DatedText* begin() const noexcept { return entries_.begin(); }
  const DatedText* end() const noexcept { return entries_.end(); }

  /// Equal when both hold the same qualifiers with the same dates.
  friend bool operator==(const DateList& a, const DateList& b) {
    if (a.size() != b.size()) return false;
    for (const DatedText& e : a.entries_) {
      const Text* other = b.find(e.qualifier);
      if (!other || !(*other == e.date)) return false;
    }
    return true;
  }

private:
  List<DatedText> entries_;
};
