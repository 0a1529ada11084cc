# The workbook is written with ISA-L, zlib and minizip
# (cmake/WorkbookLibraries.cmake); no spreadsheet library is needed.
