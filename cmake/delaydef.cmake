# cmake -P: writes the module definition of an import library's functions, for a delay-load library of them.
# -DNM=<nm> -DIMPLIB=<lib*.a> -DDLL=<name.dll> -DOUT=<file.def> [-DUNDERSCORE=ON: 32-bit names carry a leading _]
execute_process(COMMAND ${NM} ${IMPLIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${IMPLIB} failed")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exports "")
foreach(line IN LISTS lines)
  # A function's thunk; data imports have no thunk and cannot be loaded late.
  if(line MATCHES " T ([^ ]+)$")
    set(name "${CMAKE_MATCH_1}")
    # Only the one underscore the 32-bit naming adds (a regular expression's "^" would match again after it).
    if(UNDERSCORE AND name MATCHES "^_")
      string(SUBSTRING "${name}" 1 -1 name)
    endif()
    string(APPEND exports "  ${name}\n")
  endif()
endforeach()
file(WRITE ${OUT} "LIBRARY ${DLL}\nEXPORTS\n${exports}")
