// The checks that a text's bytes lie where its eight bytes can point.

#include "parser/model/Text.h"

#include <stdexcept>

Text::Text(std::string_view view) {
  if (view.size() >= longLength) throw std::length_error("A long text needs a TextStore.");
  if (view.empty()) return;
  detail::requirePackable(view.data(), view.size());
  *this = packed(view.data(), view.size());
}

void detail::requirePackable(const void* begin, std::size_t size) {
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  // The end of the bytes, not only the start, must stay below the limit.
  if (first >= Text::addressLimit || size > Text::addressLimit - first) throw UnpackableAddress();
}

const char* UnpackableAddress::what() const noexcept {
  return "Memory was given at an address that does not fit in the 48 bits a text keeps.";
}
