/*
 * Turns one worksheet of a zip archive into a map of cells, in steps that each take the previous
 * one's output. The archive's directory leads to the packed entry, zlib inflates it, and a scan
 * for tags walks the rows and cells of the resulting XML. Inline text is then decoded twice, first
 * as XML and then for its _xHHHH_ units. No state is kept between calls, and a step that cannot
 * continue returns nullopt, which its caller passes on instead of a partial map.
 */
#include "fuzz/SheetReader.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace ERAFuzz {
namespace {

// Builds a little-endian number from its last byte down, so the bytes 50 4B 01 02 give 0x02014B50.
// The index is not checked here: callers first make sure that at + count lies within `bytes`.
std::uint32_t little(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

/// The inflated bytes of the entry `name`, or nothing.
std::optional<std::string> entry(std::string_view zip, std::string_view name) {
  if (zip.size() < 22) return std::nullopt;
  // The end record is 22 bytes plus an optional trailing comment, so the search starts at the last
  // place it could fit and moves towards the front. The size test above keeps this subtraction
  // from wrapping.
  std::size_t end = zip.size() - 22;
  while (little(zip, end, 4) != 0x06054b50) {
    if (end == 0) return std::nullopt;
    --end;
  }
  const std::uint32_t count = little(zip, end + 10, 2);
  std::size_t p = little(zip, end + 16, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The fixed part of a directory record is 46 bytes; testing for it first keeps the reads up to
    // p + 45 in range.
    if (p + 46 > zip.size() || little(zip, p, 4) != 0x02014b50) return std::nullopt;
    const std::uint32_t method = little(zip, p + 10, 2);
    const std::uint32_t packed = little(zip, p + 20, 4);
    const std::uint32_t size = little(zip, p + 24, 4);
    const std::size_t nameLength = little(zip, p + 28, 2);
    const std::size_t local = little(zip, p + 42, 4);
    if (p + 46 + nameLength > zip.size()) return std::nullopt;
    if (zip.substr(p + 46, nameLength) == name) {
      if (local + 30 > zip.size() || little(zip, local, 4) != 0x04034b50) return std::nullopt;
      // The local header has a name length and an extra length of its own, and the extra part may
      // differ from the directory's, so the start of the data is computed from the local ones.
      const std::size_t data = local + 30 + little(zip, local + 26, 2) + little(zip, local + 28, 2);
      // The order matters: only once data <= zip.size() holds can the subtraction not wrap.
      if (data > zip.size() || zip.size() - data < packed) return std::nullopt;
      std::string out(size, '\0');
      if (method == 0) return std::string(zip.substr(data, packed));
      if (method != Z_DEFLATED) return std::nullopt;
      z_stream stream{};
      if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;  // raw deflate
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
      // zlib is given the whole input and an output of exactly the size the directory states, so
      // one call with Z_FINISH has to complete the stream. Data that would inflate to more stops
      // at avail_out without Z_STREAM_END, and data that gives less fails the total_out test.
      stream.avail_in = packed;
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = size;
      const int status = inflate(&stream, Z_FINISH);
      const bool whole = status == Z_STREAM_END && stream.total_out == size;
      // Runs before the result is judged, so zlib's state is released on both paths.
      inflateEnd(&stream);
      if (!whole) return std::nullopt;
      return out;
    }
    // The next record follows the name, the extra field and the comment of this one, all of
    // variable length.
    p += 46 + nameLength + little(zip, p + 30, 2) + little(zip, p + 32, 2);
  }
  return std::nullopt;
}

// Appends one code point in the shortest UTF-8 form, for instance 0x20AC as E2 82 AC. Surrogates
// are not refused here; unescape() sorts them out before it calls this.
void appendUTF8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// XML character data with its entities decoded.
std::optional<std::string> unentity(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  // The text between entities goes over whole: a character at a time would
  // take most of a fuzz run.
  for (std::size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] != '&') {
      const std::size_t entity = std::min(xml.find('&', i), xml.size());
      out.append(xml.substr(i, entity - i));
      // The loop's ++i then lands on the '&', or on the end of the text.
      i = entity - 1;
      continue;
    }
    const std::size_t semicolon = xml.find(';', i);
    if (semicolon == std::string_view::npos) return std::nullopt;
    const std::string_view name = xml.substr(i + 1, semicolon - i - 1);
    if (name == "amp") out.push_back('&');
    else if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (name == "quot") out.push_back('"');
    else if (name == "apos") out.push_back('\'');
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      std::uint32_t c = 0;
      for (const char d : name.substr(hex ? 2 : 1)) {
        const int v = hexValue(d);
        // Testing c before it is multiplied keeps the product within 32 bits, however many digits
        // follow.
        if (v < 0 || (!hex && v > 9) || c > 0x10FFFF) return std::nullopt;
        c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      appendUTF8(out, c);
    } else {
      return std::nullopt;
    }
    i = semicolon;
  }
  return out;
}

/// The UTF-8 text a spreadsheet shows for a cell's text: each _xHHHH_ is one
/// UTF-16 code unit. Nothing when the units do not form valid text (a lone
/// surrogate).
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;     // where the characters not yet copied start
  std::uint32_t high = 0;  // a pending high surrogate
  // Takes one escaped UTF-16 unit and returns false when it cannot follow what came before. A high
  // surrogate is only remembered; the next unit must be a low one.
  auto unit = [&](std::uint32_t u) {
    if (high != 0) {
      if (u < 0xDC00 || u > 0xDFFF) return false;
      // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      appendUTF8(out, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
      high = 0;
      return true;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high = u;
      return true;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    appendUTF8(out, u);
    return true;
  };
  // Through a pointer: string_view's own checks would take most of a fuzz run.
  const char* const p = text.data();
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    // The size test comes first because the pattern reads seven bytes. An underscore that starts
    // no full escape falls through and is kept as plain text.
    if (size - i >= 7 && p[i] == '_' && p[i + 1] == 'x' && p[i + 6] == '_' && hexValue(p[i + 2]) >= 0 &&
        hexValue(p[i + 3]) >= 0 && hexValue(p[i + 4]) >= 0 && hexValue(p[i + 5]) >= 0) {
      // Flushes the plain text before the escape. Between two adjacent escapes this appends
      // nothing, since `run` equals i.
      out.append(p + run, i - run);
      std::uint32_t u = 0;
      for (std::size_t k = 2; k < 6; ++k) u = u * 16 + static_cast<std::uint32_t>(hexValue(p[i + k]));
      if (!unit(u)) return std::nullopt;
      i += 7;
      run = i;
      continue;
    }
    // One UTF-8 character as written (the writer's text is valid UTF-8).
    const auto lead = static_cast<unsigned char>(p[i]);
    if (lead < 0x80 && lead != '_') {
      // A literal character cannot complete a surrogate pair, so a pending high surrogate makes
      // the text invalid.
      if (high != 0) return std::nullopt;
      ++i;
      continue;
    }
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (size - i < length) return std::nullopt;
    std::uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(p[i + k]) & 0x3F);
    // Copied as written, which is its UTF-8: valid unless it follows a lone
    // high surrogate or is a surrogate itself.
    if (high != 0 || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    i += length;
  }
  if (high != 0) return std::nullopt;
  out.append(p + run, size - run);
  return out;
}

/// The value of attribute `name` in a tag's attribute text, or nothing.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    // The name must start the tag text or follow a space, so that looking for "r" does not stop at
    // the end of a longer name such as "attr".
    if (at > 0 && tag[at - 1] != ' ') continue;
    const std::size_t quote = at + name.size();
    if (tag.substr(quote, 2) != "=\"") continue;
    const std::size_t close = tag.find('"', quote + 2);
    if (close == std::string_view::npos) return std::nullopt;
    return tag.substr(quote + 2, close - quote - 2);
  }
  return std::nullopt;
}

/// Row and column from 0 of a reference such as "AB12".
std::optional<std::pair<std::size_t, std::size_t>> position(std::string_view reference) {
  std::size_t column = 0;
  std::size_t i = 0;
  while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z') {
    column = column * 26 + static_cast<std::size_t>(reference[i] - 'A' + 1);
    ++i;
  }
  std::size_t row = 0;
  if (i == 0 || i == reference.size()) return std::nullopt;
  for (; i < reference.size(); ++i) {
    if (reference[i] < '0' || reference[i] > '9') return std::nullopt;
    row = row * 10 + static_cast<std::size_t>(reference[i] - '0');
  }
  if (row == 0) return std::nullopt;
  return std::pair{row - 1, column - 1};
}

/// The text between the first `<name ...>` and the `</name>` after it.
std::optional<std::string_view> element(std::string_view xml, std::string_view name) {
  const std::string open = "<" + std::string(name);
  std::size_t at = xml.find(open);
  // The character after the name must end it, so "<t" does not match "<table>". A tag with
  // attributes matches through the space.
  while (at != std::string_view::npos &&
         (at + open.size() >= xml.size() || (xml[at + open.size()] != '>' && xml[at + open.size()] != ' '))) {
    at = xml.find(open, at + 1);
  }
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = xml.find('>', at);
  const std::size_t close = xml.find("</" + std::string(name) + ">", start);
  if (start == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  return xml.substr(start + 1, close - start - 1);
}


}  // namespace

// Scans for '<' and acts only on row and cell tags. `row` and `column` hold where the next cell
// without a reference goes, and a position given twice keeps the later cell.
std::optional<Cells> readCells(std::string_view xml) {
  const auto data = element(xml, "sheetData");
  if (!data) return std::nullopt;
  Cells cells;
  // A row or a cell without a reference is the one after the one before it.
  std::size_t row = 0;
  std::size_t column = 0;
  bool inRow = false;
  for (std::size_t at = data->find('<'); at != std::string_view::npos; at = data->find('<', at + 1)) {
    const std::string_view rest = data->substr(at);
    const bool isRow = rest.substr(0, 5) == "<row " || rest.substr(0, 5) == "<row>";
    const bool isCell = rest.substr(0, 3) == "<c " || rest.substr(0, 3) == "<c>" || rest.substr(0, 4) == "<c/>";
    if (!isRow && !isCell) continue;
    const std::size_t tagEnd = data->find('>', at);
    if (tagEnd == std::string_view::npos) return std::nullopt;
    // Counts the '<' as well, so `tag` is what follows "<row" or "<c": the attributes, with a
    // trailing '/' if the cell closes itself.
    const std::size_t nameLength = isRow ? 4 : 2;
    const std::string_view tag = data->substr(at + nameLength, tagEnd - at - nameLength);
    const auto reference = attribute(tag, "r");
    if (isRow) {
      if (reference) {
        // A row's reference is a bare number, while position() insists on a column letter; the "A"
        // supplies one. Later rows may not have a lower number than the row before.
        const auto where = position("A" + std::string(*reference));
        if (!where || (inRow && where->first < row)) return std::nullopt;
        row = where->first;
      } else {
        row = inRow ? row + 1 : 0;
      }
      inRow = true;
      column = 0;
      continue;
    }
    if (!inRow) return std::nullopt;
    std::pair<std::size_t, std::size_t> where{row, column};
    if (reference) {
      const auto given = position(*reference);
      if (!given || given->first != row) return std::nullopt;
      where = *given;
    }
    // Set from the position actually used, so after a cell at C5 one without a reference goes to
    // column 3, which is D.
    column = where.second + 1;
    if (!tag.empty() && tag.back() == '/') {
      cells[where] = Cell{};  // a styled empty cell
      continue;
    }
    const std::size_t close = data->find("</c>", tagEnd);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view body = data->substr(tagEnd + 1, close - tagEnd - 1);
    const auto type = attribute(tag, "t");
    Cell cell;
    if (type && *type == "inlineStr") {
      const auto t = element(body, "t");
      const auto characters = t ? unentity(*t) : std::nullopt;
      // The order matters: for "_x0026_amp;" the entity step changes nothing and the escape then
      // gives "&amp;". Reversed, the new "&amp;" would be decoded once more, to "&".
      const auto text = characters ? unescape(*characters) : std::nullopt;
      if (!text) return std::nullopt;
      cell.value = *text;
    } else if (!type || *type == "n") {
      const auto v = element(body, "v");
      if (!v) return std::nullopt;
      cell.number = true;
      // Kept as the characters written, without conversion, so 1.0 and 1 compare as different
      // values.
      cell.value = std::string(*v);
    } else {
      return std::nullopt;  // a kind of cell the report never writes
    }
    cells[where] = std::move(cell);
    // Continues after the cell's closing tag, so tags inside its body are not looked at as rows or
    // cells.
    at = close;
  }
  return cells;
}

std::optional<Cells> readSheet(std::string_view zip, int number) {
  // The entry is found by its file name alone; the workbook's own list of sheets is not consulted.
  const auto xml = entry(zip, "xl/worksheets/sheet" + std::to_string(number) + ".xml");
  if (!xml) return std::nullopt;
  return readCells(*xml);
}

std::optional<std::string> readWhole(const std::string& path) {
  // Opening at the end makes tellg() the file's size; the seek back to 0 must come before the
  // read. An empty file gives an empty string, not nullopt.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

}  // namespace ERAFuzz
