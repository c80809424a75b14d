# 32-bit Windows (the shipped product) through mingw-w64 with the posix thread model.
set(ORVEX_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
