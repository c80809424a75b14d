# 64-bit Windows: the build that runs on hosts whose kernel executes no 32-bit code.
set(ORVEX_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
