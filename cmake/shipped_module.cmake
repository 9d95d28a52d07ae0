# The Windows DLL as it ships: optimised, its symbols moved into KX4410.DLL.debug beside it (kept
# for reading crash reports, never shipped) and the DLL itself stripped of them.
# Included by src/ for an optimised Windows build, with the kx4410 target defined.
# The exports are named by the .def file, which link-time optimisation does not see: it would take
# the entry points for unused and leave export addresses that point nowhere. Named as undefined,
# they stay the program's own.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(kx_entry_symbols _DllCanUnloadNow@0 _DllGetClassObject@12 _DllRegisterServer@0 _DllUnregisterServer@0)
else()
  set(kx_entry_symbols DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
endif()
foreach(symbol IN LISTS kx_entry_symbols)
  target_link_options(kx4410 PRIVATE -Wl,--undefined=${symbol})
endforeach()
find_program(KX_OBJCOPY NAMES ${KX_MINGW_TRIPLE}-objcopy REQUIRED)
# Symbols are compiled in so that the separate file has something to say.
foreach(floor platform host midi display params sections transport ui server)
  target_compile_options(kx4410_${floor} PRIVATE -g)
endforeach()
target_compile_options(kx4410 PRIVATE -g)
target_link_options(kx4410 PRIVATE -g)
add_custom_command(TARGET kx4410 POST_BUILD
  COMMAND ${KX_OBJCOPY} --only-keep-debug $<TARGET_FILE:kx4410> $<TARGET_FILE:kx4410>.debug
  COMMAND ${KX_OBJCOPY} --strip-all $<TARGET_FILE:kx4410>
  # The debugger finds the symbol file by this link, which the stripped DLL keeps.
  COMMAND ${CMAKE_COMMAND} -E chdir $<TARGET_FILE_DIR:kx4410>
          ${KX_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:kx4410>.debug $<TARGET_FILE_NAME:kx4410>
  COMMENT "Moving the DLL's symbols into $<TARGET_FILE_NAME:kx4410>.debug"
  VERBATIM)
