/*
 * Turns a QRawFont into a font embedded in a PDF. embeddedFont() copies the drawing tables into a
 * new TrueType file and records the metrics and a glyph for every two-byte code; addFont() writes
 * these as five consecutively numbered objects. Text codes are the characters themselves: the
 * glyph map leads from code to glyph, and the map from addToUnicode() leads from code back to
 * text. That map holds nothing of a particular font, so fonts can share it by passing its object
 * number as toUnicode.
 */
#include "paper/PdfFont.h"

#include <QRawFont>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>

namespace Paper::detail {

namespace {

// The tables a TrueType program draws with; layout tables (kerning,
// substitutions) stay out, as the page places every glyph itself.
constexpr std::array<const char*, 14> programTables = {"OS/2", "cmap", "cvt ", "fpgm", "gasp", "glyf", "head",
                                                       "hhea", "hmtx", "loca", "maxp", "name", "post", "prep"};

// Big-endian, as TrueType stores numbers. Past the end of the table it gives 0, so a missing or
// short table yields zeros rather than a read out of bounds.
std::uint16_t at16(const QByteArray& table, qsizetype offset) {
  if (offset + 2 > table.size()) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(table.constData() + offset);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

double signed16(const QByteArray& table, qsizetype offset) { return static_cast<std::int16_t>(at16(table, offset)); }

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// Sums the bytes as big-endian 32-bit words, wrapping on overflow; a last word cut short is filled
// with zeros.
std::uint32_t checksum(std::string_view bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

// A TrueType file of `tables` (tag, bytes), sorted by tag.
std::string sfnt(std::vector<std::pair<std::string, QByteArray>> tables) {
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto count = static_cast<std::uint32_t>(tables.size());
  std::uint32_t power = 1, log = 0;
  // Finds the largest power of two not above the count, for the directory's search fields. 14
  // tables give power 8 and log 3, so the fields are 128, 3 and 224 - 128 = 96.
  while (power * 2 <= count) {
    power *= 2;
    ++log;
  }
  std::string out;
  put32(out, 0x00010000);
  put16(out, count);
  put16(out, power * 16);
  put16(out, log);
  put16(out, count * 16 - power * 16);
  // Table data begins after the 12-byte header and 16 bytes per directory entry: 236 for 14
  // tables.
  std::size_t offset = 12 + 16 * tables.size();
  std::size_t headAt = 0;
  for (const auto& [tag, bytes] : tables) {
    out += tag;
    put32(out, checksum(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    put32(out, static_cast<std::uint32_t>(offset));
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    // Rounded up to a multiple of four, 54 becoming 56; the zero padding written in the second
    // loop must match, or the directory's offsets would point to the wrong bytes.
    offset += (static_cast<std::size_t>(bytes.size()) + 3) & ~std::size_t{3};
  }
  for (const auto& [tag, bytes] : tables) {
    if (tag == "head") headAt = out.size();
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    out.append((4 - out.size() % 4) % 4, '\0');
  }
  // The head table's adjustment makes the whole file sum to the magic number.
  if (headAt != 0 && out.size() >= headAt + 12) {
    // The field is zeroed before summing, since its old value would otherwise count in the sum it
    // is meant to complete.
    out.replace(headAt + 8, 4, 4, '\0');
    const std::uint32_t adjustment = 0xB1B0AFBAu - checksum(out);
    std::string word;
    put32(word, adjustment);
    out.replace(headAt + 8, 4, word);
  }
  return out;
}

// The PostScript name (name 6), as Macintosh or Windows text.
std::string postScriptName(const QByteArray& name) {
  const std::uint16_t count = at16(name, 2);
  const std::uint16_t strings = at16(name, 4);
  for (std::uint16_t i = 0; i < count; ++i) {
    const qsizetype record = 6 + 12 * qsizetype{i};
    if (at16(name, record + 6) != 6) continue;
    const std::uint16_t platform = at16(name, record);
    const qsizetype length = at16(name, record + 8);
    const qsizetype start = qsizetype{strings} + at16(name, record + 10);
    if (start + length > name.size()) continue;
    std::string text;
    // These platforms store two bytes per character, high byte first; starting at 1 and stepping
    // by 2 picks the low bytes, so 00 41 gives A.
    const bool wide = platform == 0 || platform == 3;
    for (qsizetype k = wide ? 1 : 0; k < length; k += wide ? 2 : 1) {
      const char c = name[start + k];
      // A PDF name of printable letters only.
      if (c > ' ' && c < 0x7F && c != '/' && c != '(' && c != ')' && c != '[' && c != ']' && c != '<' &&
          c != '>' && c != '{' && c != '}' && c != '%' && c != '#')
        text += c;
    }
    if (!text.empty()) return text;
  }
  return "Font";
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

}  // namespace

EmbeddedFont embeddedFont(const QRawFont& font) {
  EmbeddedFont out;
  std::vector<std::pair<std::string, QByteArray>> tables;
  for (const char* tag : programTables) {
    QByteArray bytes = font.fontTable(tag);
    if (!bytes.isEmpty()) tables.emplace_back(tag, std::move(bytes));
  }
  const auto table = [&tables](std::string_view tag) {
    for (const auto& [t, bytes] : tables)
      if (t == tag) return bytes;
    return QByteArray();
  };
  const QByteArray head = table("head");
  // Without outlines, or with a head table shorter than its 54 bytes, the font goes back with its
  // program unset, before any field is filled.
  if (head.size() < 54 || table("glyf").isEmpty() || table("loca").isEmpty()) return out;
  // The floor of 16 keeps addFont's division by unitsPerEm from meeting zero.
  out.unitsPerEm = std::max<double>(16, at16(head, 18));
  out.xMin = signed16(head, 36);
  out.yMin = signed16(head, 38);
  out.xMax = signed16(head, 40);
  out.yMax = signed16(head, 42);
  const QByteArray hhea = table("hhea");
  out.ascent = signed16(hhea, 4);
  out.descent = signed16(hhea, 6);
  const QByteArray os2 = table("OS/2");
  // OS/2 tables have a cap height from version 2 on; for older or absent ones the ascent stands
  // in.
  out.capHeight = at16(os2, 0) >= 2 ? signed16(os2, 88) : out.ascent;
  out.name = postScriptName(table("name"));
  // Moves the tables away, so lookups through table() must come before this.
  out.program = sfnt(std::move(tables));

  // Every two-byte code's glyph, asked at once; the surrogates alone name none.
  std::vector<QChar> characters(0x10000);
  for (std::size_t c = 0; c < characters.size(); ++c)
    characters[c] = QChar(static_cast<char16_t>(c >= 0xD800 && c <= 0xDFFF ? 0 : c));
  std::vector<quint32> glyphs(characters.size(), 0);
  int count = static_cast<int>(glyphs.size());
  // On failure count becomes 0 and every code keeps glyph 0, the missing glyph.
  if (!font.glyphIndexesForChars(characters.data(), static_cast<int>(characters.size()), glyphs.data(), &count))
    count = 0;
  out.glyphs.assign(characters.size(), 0);
  for (std::size_t c = 0; c < static_cast<std::size_t>(count) && c < glyphs.size(); ++c)
    out.glyphs[c] = static_cast<std::uint16_t>(glyphs[c] <= 0xFFFF ? glyphs[c] : 0);
  return out;
}

// Takes the numbers first to first + 4, which the caller must keep free for it; toUnicode names an
// object written separately.
void addFont(const EmbeddedFont& font, int first, int toUnicode, const PageFont& page, Deflater& deflater,
             PdfBytes& out) {
  const int cid = first + 1, descriptor = first + 2, program = first + 3, map = first + 4;
  const auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
  // PDF font metrics are in thousandths of the em: with 2048 units per em, an ascent of 1900 is
  // written as 928.
  const double k = 1000 / font.unitsPerEm;
  const std::string width = std::to_string(fontWidth(page));

  out.object(first, "<< /Type /Font /Subtype /Type0 /BaseFont /" + font.name +
                        " /Encoding /Identity-H /DescendantFonts [" + ref(cid) + "] /ToUnicode " + ref(toUnicode) +
                        " >>");
  // Every code one cell of the grid wide, as the layout counts them.
  out.object(cid, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + font.name +
                      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                      ref(descriptor) + " /DW " + width + " /CIDToGIDMap " + ref(map) + " >>");
  std::string d = "<< /Type /FontDescriptor /FontName /" + font.name + " /Flags 5 /FontBBox [";
  for (const double v : {font.xMin, font.yMin, font.xMax, font.yMax}) {
    appendNumber(d, v * k, 0);
    d += ' ';
  }
  d += "] /ItalicAngle 0 /Ascent ";
  appendNumber(d, font.ascent * k, 0);
  d += " /Descent ";
  appendNumber(d, font.descent * k, 0);
  d += " /CapHeight ";
  appendNumber(d, font.capHeight * k, 0);
  d += " /StemV 80 /FontFile2 " + ref(program) + " >>";
  out.object(descriptor, d);
  out.stream(program, " /Length1 " + std::to_string(font.program.size()), font.program, &deflater);
  // Two bytes per code, high byte first, at position 2 * code; all 65536 codes take 131072 bytes.
  std::string gids;
  gids.reserve(font.glyphs.size() * 2);
  for (const std::uint16_t g : font.glyphs) {
    gids += static_cast<char>(g >> 8);
    gids += static_cast<char>(g & 0xFF);
  }
  out.stream(map, "", gids, &deflater);
}

void addToUnicode(int number, Deflater& deflater, PdfBytes& out) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Each code is its character: ranges of 256 codes, skipping the surrogates.
  std::vector<unsigned> highs;
  for (unsigned high = 0; high < 0x100; ++high)
    if (high < 0xD8 || high > 0xDF) highs.push_back(high);
  // A CMap block may hold at most 100 ranges, so the 248 high bytes left without surrogates go as
  // 100, 100 and 48.
  for (std::size_t i = 0; i < highs.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, highs.size() - i);
    map += std::to_string(n) + " beginbfrange\n";
    for (std::size_t j = i; j < i + n; ++j) {
      // High byte 0x41 gives the range 4100 to 41FF starting at character 4100; a range may vary
      // only in its last byte.
      const unsigned low = highs[j] << 8;
      map += '<' + hex4(low) + "> <" + hex4(low | 0xFF) + "> <" + hex4(low) + ">\n";
    }
    map += "endbfrange\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  out.stream(number, "", map, &deflater);
}

}  // namespace Paper::detail
