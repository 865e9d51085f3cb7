# The Windows build (MinGW-w64 or, in principle, MSVC): `platform` is the real system, an
# interface library over the import libraries of the OLE, Automation and registry services.
# The portable helpers of both programs (platform/portable/) come along as a small library of
# their own.
file(GLOB PLATFORM_PORTABLE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/portable/*.cc)
add_library(platform_common STATIC ${PLATFORM_PORTABLE_SOURCES})
target_include_directories(platform_common PUBLIC ${CMAKE_SOURCE_DIR})
add_library(platform INTERFACE)
target_include_directories(platform INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(platform INTERFACE platform_common ole32 oleaut32 uuid advapi32 user32)
# The SDK headers' names as the program uses them: the ANSI functions, no min/max macros.
target_compile_definitions(platform INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

if(MINGW)
  # Both programs must run on a bare Windows: no MinGW runtime DLLs beside them.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # A release carries no symbol tables: they are more than half of a static program's file.
  add_link_options($<$<CONFIG:Release>:-s>)
endif()
