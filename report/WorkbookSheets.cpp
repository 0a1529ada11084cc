// The sheets' XML around their rows, what each row shows, and the package's
// small parts.

#include "report/WorkbookSheets.h"

#include <algorithm>

namespace ERAReport::detail {
namespace {

// Builds, as strings, the XML around a worksheet's rows and the small parts of the package, and
// lays out data rows cell by cell through a CellWriter. A sheet is the head, its rows, then the
// tail: the head opens the sheetData element and writes row 1, data rows follow from row 2, and
// the tail closes what the head opened. The package parts share no state and agree by numbering
// alone: the first sheet is sheet1.xml, sheetId 1 and rId1. The content types, workbook and
// relationships must therefore be built for the same sheets in the same order.
constexpr std::string_view xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view relationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One letter is all this can give, so a section must have 1 to 26 columns. The 12 payment columns
// end at 'A' + 11, which is L.
char lastColumn(const Section& section) { return static_cast<char>('A' + section.columnCount - 1); }

/// The width a column is given: its widest value, or its header and the
/// filter button, one more for room.
std::size_t widthOf(const Section& section, const ColumnWidths& widths, std::size_t column) {
  // The 2 stands for the filter button. "Trace" asks for 5 + 2 = 7; if its widest value is 12, the
  // column gets 12 + 1 = 13, before the clamp to the allowed range.
  const std::size_t header = std::string_view(section.columns[column]).size() + 2;
  return std::clamp(std::max(header, widths[column]) + 1, minimumWidth, maximumWidth);
}

}  // namespace

std::string sheetName(const Section& section, std::size_t index) {
  std::string name(section.name);
  // The first sheet keeps the bare name and numbering starts at the second: index 0 gives
  // "Report", index 1 gives "Report 2".
  if (index > 0) name.append(" ").append(std::to_string(index + 1));
  return name;
}

std::string sheetHead(const Section& section, const ColumnWidths& widths, bool firstSheet) {
  std::string xml(xmlDeclaration);
  xml.append("<worksheet xmlns=\"").append(mainNamespace).append("\" xmlns:r=\"").append(relationshipNamespace);
  // One sheet is marked as selected, since spreadsheets treat several selected tabs as a group and
  // apply edits to all of them.
  xml.append("\"><sheetViews><sheetView ").append(firstSheet ? "tabSelected=\"1\" " : "");
  xml.append(
      "workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
      "<selection pane=\"bottomLeft\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><cols>");
  for (std::size_t column = 0; column < section.columnCount; ++column) {
    const std::string number = std::to_string(column + 1);
    const std::size_t width = widthOf(section, widths, column);
    // A width of one digit is padded so that the head keeps its length.
    xml.append("<col min=\"").append(number).append("\" max=\"").append(number).append("\" width=\"");
    // Width 9 is written as 9.7109375 with a space before the closing slash, width 12 as
    // 12.7109375 without one, so both take the same number of bytes. This holds while maximumWidth
    // has at most two digits; a third digit would make the head longer when it is written again
    // with the real widths.
    xml.append(std::to_string(width)).append(".7109375\" customWidth=\"1\"").append(width < 10 ? " " : "").append("/>");
  }
  xml.append("</cols><sheetData>");
  // The header cells go into the same string, right after sheetData is opened. They take row 1,
  // which is why the first data row of a sheet is numbered 2.
  CellWriter header(xml);
  header.startRow(1);
  for (std::size_t column = 0; column < section.columnCount; ++column) {
    header.text(column, section.columns[column], headerStyle);
  }
  header.endRow();
  return xml;
}

std::string sheetTail(const Section& section, std::size_t rows) {
  std::string xml("</sheetData><autoFilter ref=\"A1:");
  xml.push_back(lastColumn(section));
  // The range starts at the header, so `rows` must count it: four payments make 5 rows and the
  // range A1:L5.
  xml.append(std::to_string(rows));
  xml.append(
      "\"/><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
      "</worksheet>");
  return xml;
}

bool addReportRow(CellWriter& cells, const RowView& row) {
  const std::string_view texts[] = {row.kind,    row.transaction, row.claim,      row.detail, row.status,
                                    row.patient, row.member,      row.subscriber, row.policy, row.date};
  std::size_t column = 0;
  bool fits = true;
  // The call stands before `fits` so that it is made even after an earlier text did not fit; the
  // other way round, && would skip the remaining cells. The order of `texts`, then of the amounts,
  // is the order of the columns.
  for (const std::string_view value : texts) fits = cells.text(column++, value) && fits;
  for (const std::optional<std::int64_t>& value : {row.billed, row.paid, row.patientShare, row.adjustment, row.variance}) {
    cells.amount(column++, value);
  }
  // The last column, Description, is always empty, as in the CSV.
  return cells.text(column, row.reason) && fits;
}

bool addPaymentRow(CellWriter& cells, const Remittance& remittance, std::size_t position, bool masked,
                   const PaymentFindings& findings) {
  std::size_t column = 0;
  // Payments are numbered from 1 for the reader, from a position counted from 0.
  cells.count(column++, position + 1);
  bool fits = true;
  // As in the redacted report: no trace, name or date.
  for (const Text* value : {&remittance.trace, &remittance.payer, &remittance.paymentDate}) {
    // Masked values are written as empty texts, and `column` still advances, so the amounts stay
    // under their own headers.
    fits = cells.text(column++, masked ? std::string_view() : std::string_view(*value)) && fits;
  }
  for (const std::int64_t value :
       {remittance.payment, remittance.claimPaid(), remittance.providerAdjustment(), findings.variance}) {
    cells.amount(column++, value);
  }
  // The status follows from the payment's variance alone; the count of unbalanced claims two
  // columns on does not change it.
  cells.text(column++, findings.variance == 0 ? "Balanced" : "Variance");
  cells.count(column++, remittance.claims.size());
  cells.count(column++, findings.unbalancedClaims.size());
  // `repeats` is a position from 0, so 1 is added to match the number in the first column: 0 is
  // shown as 1. Without a value, the last cell is not written.
  if (findings.repeats) cells.count(column, *findings.repeats + 1);
  return fits;
}

bool addReasonRow(CellWriter& cells, const ReasonTotal& reason) {
  // A group that does not fit ends the && there, so the reason's cell is not written; the numbers
  // below are written either way.
  const bool fits = cells.text(0, reason.group) && cells.text(1, reason.reason);
  // Column 4, the payments, is skipped here. Provider rows fill it instead and skip the claims and
  // lines, so both kinds of row fit the same six columns.
  cells.count(2, reason.claims);
  cells.count(3, reason.lines);
  cells.amount(5, reason.cents);
  return fits;
}

// No claims or lines to count.
bool addProviderRow(CellWriter& cells, const ProviderReasonTotal& reason) {
  const bool fits = cells.text(0, "Provider") && cells.text(1, reason.reason);
  cells.count(4, reason.payments);
  cells.amount(5, reason.cents);
  return fits;
}

std::string contentTypes(std::size_t sheets) {
  std::string xml(xmlDeclaration);
  xml.append(
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>");
  // Each sheet and the styles need an override, because the default for the xml extension is plain
  // application/xml.
  for (std::size_t k = 1; k <= sheets; ++k) {
    xml.append("<Override PartName=\"/xl/worksheets/sheet").append(std::to_string(k));
    xml.append(".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
  }
  xml.append("</Types>");
  return xml;
}

std::string packageRelationships() {
  std::string xml(xmlDeclaration);
  xml.append("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"");
  // This is the package's entry point: a reader finds the workbook through it, and the sheets and
  // styles through the workbook's own relationships.
  xml.append(relationshipNamespace).append("/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  return xml;
}

std::string workbookPart(const std::vector<SheetSummary>& sheets) {
  std::string xml(xmlDeclaration);
  xml.append("<workbook xmlns=\"").append(mainNamespace).append("\" xmlns:r=\"").append(relationshipNamespace);
  xml.append("\"><bookViews><workbookView/></bookViews><sheets>");
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    const std::string number = std::to_string(k + 1);
    // Names go in as they are, here and between apostrophes in the filter's range below, so they
    // must hold no character that XML or a quoted sheet name would need escaped.
    xml.append("<sheet name=\"").append(sheets[k].name).append("\" sheetId=\"").append(number);
    xml.append("\" r:id=\"rId").append(number).append("\"/>");
  }
  // The filter's range, which spreadsheets expect beside the sheet's own.
  xml.append("</sheets><definedNames>");
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    // localSheetId is the sheet's place in the list, from 0, unlike sheetId and rId, which start
    // at 1. The second sheet, "Report 2", has localSheetId 1, and `rows` includes the header as it
    // does in the sheet's own filter.
    xml.append("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"").append(std::to_string(k));
    xml.append("\" hidden=\"1\">'").append(sheets[k].name).append("'!$A$1:$");
    xml.push_back(static_cast<char>('A' + sheets[k].columnCount - 1));
    xml.append("$").append(std::to_string(sheets[k].rows)).append("</definedName>");
  }
  xml.append("</definedNames></workbook>");
  return xml;
}

std::string workbookRelationships(std::size_t sheets) {
  std::string xml(xmlDeclaration);
  xml.append("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
  for (std::size_t k = 1; k <= sheets; ++k) {
    const std::string number = std::to_string(k);
    xml.append("<Relationship Id=\"rId").append(number).append("\" Type=\"").append(relationshipNamespace);
    xml.append("/worksheet\" Target=\"worksheets/sheet").append(number).append(".xml\"/>");
  }
  // The styles take the first id after the sheets, rId4 for three sheets, so that the ids the
  // workbook part uses for its sheets stay theirs.
  xml.append("<Relationship Id=\"rId").append(std::to_string(sheets + 1)).append("\" Type=\"");
  xml.append(relationshipNamespace).append("/styles\" Target=\"styles.xml\"/></Relationships>");
  return xml;
}

std::string stylesPart() {
  std::string xml(xmlDeclaration);
  // The cell formats in the order of WorkbookCells.h: plain, bold, "0.00"
  // (number format 2 of those every spreadsheet knows).
  xml.append("<styleSheet xmlns=\"").append(mainNamespace).append("\">");
  // Fonts, fills and borders are referred to by their place in these lists, from 0, so fontId 1 is
  // the bold font. Cells refer to the cellXfs entries in the same way: inserting an entry before
  // the end shifts the later ones, and each count must match its list. The two fills are the ones
  // spreadsheets reserve for the first two places.
  xml.append(
      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
      "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>");
  return xml;
}

}  // namespace ERAReport::detail
