# The workbook's libraries: minizip, which writes its zip, as Minizip::Minizip,
# and ISA-L, which deflates its sheets, as Isal::Isal. Through pkg-config
# where their .pc files are installed, otherwise by their headers and libraries.
find_package(PkgConfig QUIET)

# quillfen_find_library(TARGET MODULE HEADER LIBRARY PACKAGE)
function(quillfen_find_library target module header library package)
  if(TARGET ${target})
    return()
  endif()
  if(PkgConfig_FOUND)
    pkg_check_modules(${module} QUIET IMPORTED_TARGET ${module})
  endif()
  if(${module}_FOUND)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_link_libraries(${target} INTERFACE PkgConfig::${module})
    return()
  endif()
  find_path(${module}_INCLUDE_DIR ${header})
  find_library(${module}_LIBRARY ${library})
  if(NOT ${module}_INCLUDE_DIR OR NOT ${module}_LIBRARY)
    message(FATAL_ERROR "${library} was not found: install ${package} (scripts/install-deps.sh).")
  endif()
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${${module}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${module}_INCLUDE_DIR})
endfunction()

quillfen_find_library(Minizip::Minizip minizip minizip/zip.h minizip libminizip-dev)
quillfen_find_library(Isal::Isal libisal isa-l/igzip_lib.h isal libisal-dev)
