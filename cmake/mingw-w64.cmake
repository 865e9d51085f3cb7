# Cross-compiling for 64-bit Windows with MinGW-w64 from Linux:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model is preferred (std::thread and std::mutex work); the win32 one is
# taken when only it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QELCO_MINGW_PREFIX x86_64-w64-mingw32)

find_program(QELCO_MINGW_CXX NAMES ${QELCO_MINGW_PREFIX}-g++-posix ${QELCO_MINGW_PREFIX}-g++-win32
                                   ${QELCO_MINGW_PREFIX}-g++ REQUIRED)
find_program(QELCO_MINGW_CC NAMES ${QELCO_MINGW_PREFIX}-gcc-posix ${QELCO_MINGW_PREFIX}-gcc-win32
                                  ${QELCO_MINGW_PREFIX}-gcc REQUIRED)
find_program(QELCO_MINGW_RC NAMES ${QELCO_MINGW_PREFIX}-windres)
set(CMAKE_CXX_COMPILER ${QELCO_MINGW_CXX})
set(CMAKE_C_COMPILER ${QELCO_MINGW_CC})
if(QELCO_MINGW_RC)
  set(CMAKE_RC_COMPILER ${QELCO_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${QELCO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

