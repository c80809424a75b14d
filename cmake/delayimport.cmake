# orvex_delay_imports(<interface library> <dll>...): import libraries that load each DLL on the first call into
# it instead of at start (64-bit: dlltool's delay-load tables, the helper the mingw runtime's; 32-bit: thunks of
# our own, see cmake/delaythunks32.sh). Linked before the ordinary
# import libraries, they take their place. A setup.exe that carries a whole setup folder (a bundle) then starts
# as a bare process: it checks and unpacks the folder and starts the setup.exe in it, and the window system,
# the controls and the shell are set up once, by that program, instead of twice.
function(orvex_delay_imports name)
  set(outputs "")
  if(ORVEX_ARCH STREQUAL "i686")
    find_program(ORVEX_AS ${ORVEX_ARCH}-w64-mingw32-as REQUIRED)
  endif()
  foreach(dll IN LISTS ARGN)
    find_library(ORVEX_IMPLIB_${dll} NAMES lib${dll}.a REQUIRED)
    set(lib ${CMAKE_BINARY_DIR}/delayimports/lib${dll}_delay.a)
    if(ORVEX_ARCH STREQUAL "i686")
      # GNU ld 2.40 drops the per-function thunks of dlltool's 32-bit delay-load members (their symbols come out
      # absolute zero, the address slots empty): thunks of our own instead, resolved by core/delayload/resolve.cpp.
      add_custom_command(OUTPUT ${lib}
        COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/delaythunks32.sh ${CMAKE_NM} ${ORVEX_AS} ${CMAKE_AR}
          ${ORVEX_IMPLIB_${dll}} ${dll} ${lib}
        DEPENDS ${ORVEX_IMPLIB_${dll}} ${CMAKE_SOURCE_DIR}/cmake/delaythunks32.sh
        VERBATIM)
      list(APPEND outputs ${lib})
      continue()
    endif()
    set(def ${CMAKE_BINARY_DIR}/delayimports/${dll}.def)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DIMPLIB=${ORVEX_IMPLIB_${dll}} -DDLL=${dll}.dll -DOUT=${def}
        -P ${CMAKE_SOURCE_DIR}/cmake/delaydef.cmake
      COMMAND ${CMAKE_DLLTOOL} -d ${def} -y ${lib} -D ${dll}.dll
      DEPENDS ${ORVEX_IMPLIB_${dll}} ${CMAKE_SOURCE_DIR}/cmake/delaydef.cmake
      VERBATIM)
    list(APPEND outputs ${lib})
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/delayimports)
  add_custom_target(${name}_libs DEPENDS ${outputs})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${outputs})
  if(ORVEX_ARCH STREQUAL "i686")
    # After the thunks on the link line, so that the first one taken in also finds its resolver.
    add_library(${name}_resolve STATIC ${CMAKE_SOURCE_DIR}/core/delayload/resolve.cpp)
    target_link_libraries(${name} INTERFACE ${name}_resolve)
  endif()
  add_dependencies(${name} ${name}_libs)
endfunction()
