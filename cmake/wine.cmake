# Windows programs of a cross build run under Wine, in a prefix that belongs to the build.
find_program(KX_WINE wine REQUIRED)
find_program(KX_WINEBOOT wineboot REQUIRED)
find_program(KX_WINESERVER NAMES wineserver REQUIRED
  PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine /usr/lib/i386-linux-gnu/wine)

set(KX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Mono and Gecko are left out (the first start would offer to download them), and so are
# desktop menu entries in the home folder.
set(KX_WINE_ENV WINEPREFIX=${KX_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=")
set(CMAKE_CROSSCOMPILING_EMULATOR env ${KX_WINE_ENV} ${KX_WINE})

# One prefix serves the 32- and the 64-bit programs. Windows are not managed by a window
# manager under Xvfb, so hiding one does not wait for one. A crash prints its backtrace
# instead of opening a dialog that nobody closes.
add_custom_command(
  OUTPUT ${KX_WINEPREFIX}/system.reg
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KX_WINEPREFIX}
  COMMAND env ${KX_WINE_ENV} ${KX_WINEBOOT} -i
  COMMAND env ${KX_WINE_ENV} ${KX_WINE} reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f
  COMMAND env ${KX_WINE_ENV} ${KX_WINE} reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f
  COMMAND env ${KX_WINE_ENV} ${KX_WINESERVER} -w
  COMMENT "Creating the Wine prefix"
  VERBATIM)
add_custom_target(kx4410_wineprefix DEPENDS ${KX_WINEPREFIX}/system.reg)

# Each program run would otherwise start Wine's background processes, which keep ctest's
# output pipe open for seconds after the program ends; one process started with other
# output holds them for the whole run.
add_executable(kx4410_wine_hold ${CMAKE_CURRENT_LIST_DIR}/wine_hold.c)
set(kx_wine_session sh ${CMAKE_CURRENT_LIST_DIR}/wine-session.sh)
add_test(NAME wine.session.start
  COMMAND ${kx_wine_session} start ${KX_WINEPREFIX} $<TARGET_FILE:kx4410_wine_hold> ${KX_WINESERVER})
add_test(NAME wine.session.stop COMMAND ${kx_wine_session} stop ${KX_WINEPREFIX} - ${KX_WINESERVER})
set_tests_properties(wine.session.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
set_tests_properties(wine.session.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# For every test that runs a Windows program.
set(KX_EMULATED_TEST_PROPERTIES FIXTURES_REQUIRED wine)
