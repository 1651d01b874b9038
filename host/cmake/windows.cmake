# The core and its unit tests for Windows x64, cross-built (cmake --preset windows) and run under
# Wine. The window, the web view and the services around them are Linux-only for now; the packed
# interface comes from the Linux build, which makes it with its own packer.
set(VARNEL_NATIVE_BUILD "${PROJECT_SOURCE_DIR}/build" CACHE PATH "the Linux build whose packed interface is used")
set(_generated ${VARNEL_NATIVE_BUILD}/host/generated)
foreach(_file ${_generated}/asset_table.cpp ${_generated}/asset_blob.bin)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "${_file} is missing: build the Linux tree first (cmake --build ${VARNEL_NATIVE_BUILD})")
  endif()
endforeach()

# Libraries: Brotli's decoder and libsodium built by scripts/mingw-deps.sh, GoogleTest from
# Debian's googletest sources, nlohmann/json from Debian's header package.
find_path(BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
find_library(BROTLIDEC_LIBRARY NAMES libbrotlidec.a brotlidec REQUIRED)
find_library(BROTLIENC_LIBRARY NAMES libbrotlienc.a brotlienc REQUIRED)
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_LIBRARY NAMES libsodium.a sodium REQUIRED)
set(VARNEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest)")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${VARNEL_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
# Our warning flags are for our code.
set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS "")
# Only the nlohmann folder of the system's headers, not the rest of /usr/include.
set(_json ${CMAKE_CURRENT_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${_json})
file(CREATE_LINK /usr/include/nlohmann ${_json}/nlohmann SYMBOLIC)

# The same packed bytes, with a section directive that PE object files take.
set(_blob_asm ${CMAKE_CURRENT_BINARY_DIR}/generated/asset_blob_pe.S)
file(CONFIGURE OUTPUT ${_blob_asm} CONTENT
     "    .section .rdata,\"dr\"\n    .balign 16\n    .global varnel_asset_blob\nvarnel_asset_blob:\n    .incbin \"${_generated}/asset_blob.bin\"\n    .byte 0\n")
set_source_files_properties(${_blob_asm} PROPERTIES OBJECT_DEPENDS ${_generated}/asset_blob.bin)
add_library(varnel-assets STATIC ${_generated}/asset_table.cpp ${_blob_asm})
target_include_directories(varnel-assets PUBLIC src/lib)

add_library(varnel-core STATIC ${VARNEL_CORE_SOURCES} src/platform/windows/os_windows.cpp)
target_include_directories(varnel-core PUBLIC src/lib ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_include_directories(varnel-core SYSTEM PUBLIC ${_json} ${BROTLI_INCLUDE_DIR} ${SODIUM_INCLUDE_DIR})
# libsodium's headers mark their functions for a DLL unless told it is linked in.
target_compile_definitions(varnel-core PUBLIC SODIUM_STATIC UNICODE _UNICODE)
target_link_libraries(varnel-core PUBLIC varnel-assets ${BROTLIDEC_LIBRARY} ${SODIUM_LIBRARY} bcrypt shell32 ole32)
# One file that runs under Wine or on Windows with no DLLs beside it.
target_link_options(varnel-core PUBLIC -static)

add_subdirectory(tests)
# Paths the tests read, as Wine sees the Linux file system (drive Z: is /).
set(_ui_dist ${VARNEL_NATIVE_BUILD}/host/ui-dist)
add_executable(host-tests ${VARNEL_CORE_TESTS})
target_link_libraries(host-tests PRIVATE ${BROTLIENC_LIBRARY} varnel-core varnel-assets gtest_main)
target_compile_definitions(host-tests PRIVATE UI_DIST="Z:${_ui_dist}"
  UPDATER_FIXTURES="Z:${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/updater"
  HIDDEN_TABLE="Z:${PROJECT_SOURCE_DIR}/hidden-characters.json")
target_compile_options(host-tests PRIVATE -UNDEBUG)
varnel_unity_tests(host-tests)
# One run of the whole program: Wine takes a second or more to start, once per test would be slow.
add_test(NAME host-tests COMMAND host-tests)
set(_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
set_tests_properties(host-tests PROPERTIES ENVIRONMENT "WINEPREFIX=${_prefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
