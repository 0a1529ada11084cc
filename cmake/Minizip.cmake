# minizip, which writes the workbook's zip, as the target Minizip::Minizip:
# through pkg-config where its .pc file is installed, otherwise by looking
# for the header and the library (it links zlib itself).
if(NOT TARGET Minizip::Minizip)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(MINIZIP QUIET IMPORTED_TARGET minizip)
  endif()
  if(MINIZIP_FOUND)
    add_library(Minizip::Minizip ALIAS PkgConfig::MINIZIP)
  else()
    find_path(MINIZIP_INCLUDE_DIR minizip/zip.h)
    find_library(MINIZIP_LIBRARY minizip)
    if(NOT MINIZIP_INCLUDE_DIR OR NOT MINIZIP_LIBRARY)
      message(FATAL_ERROR "minizip was not found: install libminizip-dev (scripts/install-deps.sh).")
    endif()
    find_package(ZLIB REQUIRED)
    add_library(Minizip::Minizip UNKNOWN IMPORTED)
    set_target_properties(Minizip::Minizip PROPERTIES
      IMPORTED_LOCATION ${MINIZIP_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${MINIZIP_INCLUDE_DIR}
      INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  endif()
endif()
