# What a Windows install is made of besides the core: the Start-menu shortcut code, varnel.exe's
# resources (icon, version, manifest) and the per-user installer. Included from windows.cmake.

# The shortcut that carries the AppUserModelID toasts need; varnel.exe links it.
add_library(varnel-win-shortcut STATIC src/platform/windows/win_shortcut.cpp)
target_include_directories(varnel-win-shortcut PUBLIC src/platform/windows)
target_compile_definitions(varnel-win-shortcut PUBLIC UNICODE _UNICODE)
target_link_libraries(varnel-win-shortcut PUBLIC ole32 shell32 shlwapi uuid)
if(VARNEL_WINE)
  add_executable(win-shortcut-tests tests/windows/win_shortcut_test.cpp)
  target_link_libraries(win-shortcut-tests PRIVATE varnel-win-shortcut gtest_main)
  target_link_options(win-shortcut-tests PRIVATE -static)
  add_test(NAME win-shortcut-tests COMMAND win-shortcut-tests)
  set_tests_properties(win-shortcut-tests PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
endif()
