# The workbook is written with zlib and minizip (cmake/Minizip.cmake); no
# other spreadsheet library is needed.
