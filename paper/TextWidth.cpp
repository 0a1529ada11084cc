/*
 * Measures and wraps UTF-8 text by counting the bytes that begin a character. wrapText fills lines
 * greedily, word by word, and leaves a word wider than the column to cutWord, which hands its last
 * piece back as the open line so that following words can join it.
 */
#include "paper/TextWidth.h"

namespace Paper::detail {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// Cuts `word` into pieces of `width` characters; the last one may be shorter.
void cutWord(std::string_view word, std::size_t width, std::vector<std::string>& lines, std::string& line,
             std::size_t& lineWidth) {
  std::size_t start = 0;
  std::size_t count = 0;
  // Runs one step past the last byte so that a full final piece is pushed too: 8 characters at
  // width 4 give two lines and leave `line` empty with width 0.
  for (std::size_t i = 0; i <= word.size(); ++i) {
    if (i < word.size() && continuation(word[i])) continue;
    if (count == width) {
      lines.emplace_back(word.substr(start, i - start));
      start = i;
      count = 0;
    }
    if (i < word.size()) ++count;
  }
  line.assign(word.substr(start));
  lineWidth = count;
}

}  // namespace

std::size_t textWidth(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) width += continuation(c) ? 0u : 1u;
  return width;
}

std::vector<std::string> wrapText(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t lineWidth = 0;
  std::size_t i = 0;
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20u || c == 0x7F; };
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !blank(text[end])) ++end;
    if (end == i) break;
    const std::string_view word = text.substr(i, end - i);
    const std::size_t wordWidth = textWidth(word);
    const std::size_t gap = lineWidth == 0 ? 0 : 1;
    if (lineWidth + gap + wordWidth <= width) {
      if (gap != 0) line += ' ';
      line += word;
      lineWidth += gap + wordWidth;
    } else if (wordWidth <= width) {
      // The line cannot be empty here, since a word that fits the width would have joined an empty
      // line above.
      lines.push_back(std::move(line));
      line.assign(word);
      lineWidth = wordWidth;
    } else {
      if (lineWidth != 0) lines.push_back(std::move(line));
      cutWord(word, width, lines, line, lineWidth);
    }
    i = end;
  }
  // Skips the empty line cutWord may leave, but still gives one line for blank text.
  if (lineWidth != 0 || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace Paper::detail
