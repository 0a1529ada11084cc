// quillfen-report: reads 835 files as the window does and writes the report,
// as CSV or as a spreadsheet workbook or a PDF. This program links neither
// writer, so that a CSV run starts at once; a workbook or a PDF is written by
// the program beside it that has the writer.

#include "cli/Report.h"

int main(int argc, char** argv) {
  cli::Writers writers;
#ifdef QUILLFEN_REPORT_PDF
  writers.pdfBuilt = true;
#endif
  cli::runReport(argc, argv, writers);
}
