# The Windows program (Win32 + WebView2), the core and its unit tests for Windows x64, cross-built
# (cmake --preset windows) and run under Wine. The packed interface comes from the Linux build,
# which makes it with its own packer.
set(VARNEL_NATIVE_BUILD "${PROJECT_SOURCE_DIR}/build" CACHE PATH "the Linux build whose packed interface is used")
set(_generated ${VARNEL_NATIVE_BUILD}/host/generated)
foreach(_file ${_generated}/asset_table.cpp ${_generated}/asset_blob.bin)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "${_file} is missing: build the Linux tree first (cmake --build ${VARNEL_NATIVE_BUILD})")
  endif()
endforeach()

# Sections per function, so the program's link keeps only what it calls.
add_compile_options(-ffunction-sections -fdata-sections)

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

# --- the program: Win32 window + WebView2 ------------------------------------------
# The WebView2 SDK, restored from NuGet by scripts/windows-sdk.sh (the version pinned in
# host/windows-sdk/webview2-sdk.csproj).
file(READ ${PROJECT_SOURCE_DIR}/host/windows-sdk/webview2-sdk.csproj _sdk_project)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/windows-sdk/webview2-sdk.csproj)
string(REGEX MATCH "Include=\"Microsoft.Web.WebView2\" Version=\"([^\"]+)\"" _ "${_sdk_project}")
set(VARNEL_WEBVIEW2_SDK "${PROJECT_SOURCE_DIR}/.tools/nuget/packages/microsoft.web.webview2/${CMAKE_MATCH_1}"
    CACHE PATH "the restored Microsoft.Web.WebView2 package")
set(_sdk_include ${VARNEL_WEBVIEW2_SDK}/build/native/include)
set(VARNEL_WEBVIEW2_LOADER ${VARNEL_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll)
if(NOT EXISTS ${_sdk_include}/WebView2.h OR NOT EXISTS ${VARNEL_WEBVIEW2_LOADER})
  message(FATAL_ERROR "the WebView2 SDK is missing at ${VARNEL_WEBVIEW2_SDK}: run scripts/windows-sdk.sh")
endif()
# The runtime version the SDK targets, as its own options header names it.
file(STRINGS ${_sdk_include}/WebView2EnvironmentOptions.h _target REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"([0-9.]+)\"" _ "${_target}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "the WebView2 SDK's target version was not found")
endif()
set(_sdk_target_version ${CMAKE_MATCH_1})
# The SDK's header includes <EventToken.h>; MinGW-w64 ships it as eventtoken.h, and this file
# system tells the two apart.
set(_sdk_shim ${CMAKE_CURRENT_BINARY_DIR}/webview2-shim)
file(MAKE_DIRECTORY ${_sdk_shim})
find_file(_eventtoken eventtoken.h REQUIRED)
file(CREATE_LINK ${_eventtoken} ${_sdk_shim}/EventToken.h SYMBOLIC)

add_library(varnel-windows STATIC
  src/platform/windows/win_host.cpp
  src/platform/windows/win_web_view.cpp
  src/platform/windows/win_window.cpp
  src/platform/windows/win_hall_window.cpp
  src/platform/windows/win_file_dialogs.cpp
  src/platform/windows/win_fetcher.cpp
  src/platform/windows/win_options.cpp
  src/platform/windows/win_runtime.cpp
  src/platform/windows/win_text.cpp
  src/platform/windows/win_placement.cpp)
target_include_directories(varnel-windows PUBLIC src/platform/windows ${_sdk_shim})
target_include_directories(varnel-windows SYSTEM PUBLIC ${_sdk_include})
target_compile_definitions(varnel-windows PRIVATE VARNEL_WEBVIEW2_TARGET_VERSION=L"${_sdk_target_version}")
target_link_libraries(varnel-windows PUBLIC varnel-core user32 gdi32 shell32 shlwapi ole32 advapi32 powrprof uuid winhttp)

function(varnel_windows_app name)
  add_executable(${name} WIN32 src/platform/windows/win_main.cpp)
  target_link_libraries(${name} PRIVATE varnel-windows varnel-assets varnel-resources varnel-win-shortcut)
  # wWinMain; an 8 MiB main thread for building the configuration record; no symbols shipped.
  target_link_options(${name} PRIVATE -municode -Wl,--stack,8388608 -Wl,--gc-sections -s)
  # The loader is loaded at run time from the program's own folder.
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VARNEL_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:${name}>
    VERBATIM)
endfunction()
varnel_windows_app(varnel)

add_subdirectory(tests)
# Paths the tests read, as Wine sees the Linux file system (drive Z: is /).
set(_ui_dist ${VARNEL_NATIVE_BUILD}/host/ui-dist)
add_executable(host-tests ${VARNEL_CORE_TESTS} ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/win_parts_test.cpp
  src/platform/windows/win_placement.cpp src/platform/windows/win_text.cpp src/platform/windows/win_fetcher.cpp)
target_include_directories(host-tests PRIVATE src/platform/windows)
target_link_libraries(host-tests PRIVATE ${BROTLIENC_LIBRARY} varnel-core varnel-assets gtest_main advapi32 winhttp)
target_compile_definitions(host-tests PRIVATE UI_DIST="Z:${_ui_dist}"
  UPDATER_FIXTURES="Z:${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/updater"
  HIDDEN_TABLE="Z:${PROJECT_SOURCE_DIR}/hidden-characters.json")
target_compile_options(host-tests PRIVATE -UNDEBUG)
varnel_unity_tests(host-tests)
# One run of the whole program: Wine takes a second or more to start, once per test would be slow.
add_test(NAME host-tests COMMAND host-tests)
set(_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
set_tests_properties(host-tests PROPERTIES ENVIRONMENT "WINEPREFIX=${_prefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

# The real program under Wine and a virtual display: with no WebView2 runtime it explains itself
# and ends with its documented status; two starts leave one instance.
add_executable(dialog-probe tests/windows/dialog_probe.cpp)
target_link_options(dialog-probe PRIVATE -static)
find_program(VARNEL_XVFB_RUN xvfb-run)
if(VARNEL_WINE AND VARNEL_XVFB_RUN)
  add_test(NAME varnel-exe-without-runtime
           COMMAND ${VARNEL_XVFB_RUN} -a ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/no_runtime_test.sh
                   $<TARGET_FILE_DIR:varnel> $<TARGET_FILE:dialog-probe>)
  set_tests_properties(varnel-exe-without-runtime PROPERTIES
    ENVIRONMENT "WINEPREFIX=${_prefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=" TIMEOUT 300)
endif()

# The Start-menu shortcut code, varnel.exe's resources and the installer.
include(cmake/windows-dist.cmake)
