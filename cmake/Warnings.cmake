# Strict warnings for our own targets; Qt and GoogleTest headers come in as
# system headers and are not affected.
function(quillfen_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(QUILLFEN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
