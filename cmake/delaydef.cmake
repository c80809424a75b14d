# cmake -P: writes the module definition of a 64-bit import library's functions, for a delay-load library of them.
# -DNM=<nm> -DIMPLIB=<lib*.a> -DDLL=<name.dll> -DOUT=<file.def>
execute_process(COMMAND ${NM} ${IMPLIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${IMPLIB} failed")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exports "")
foreach(line IN LISTS lines)
  # A function's thunk; data imports have no thunk and cannot be loaded late.
  if(line MATCHES " T ([^ ]+)$")
    string(APPEND exports "  ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE ${OUT} "LIBRARY ${DLL}\nEXPORTS\n${exports}")
