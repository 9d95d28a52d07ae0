# Checks of the built module file itself; they run natively, not under the emulator.
if(WIN32)
  add_test(NAME module.exports_and_imports
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:kx4410> -DOBJDUMP=${CMAKE_OBJDUMP}
            -P ${CMAKE_CURRENT_LIST_DIR}/check_dll_module.cmake)
else()
  find_program(KX_NM NAMES nm REQUIRED)
  add_test(NAME module.exports
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:kx4410> -DNM=${KX_NM}
            -P ${CMAKE_CURRENT_LIST_DIR}/check_so_module.cmake)
endif()
add_test(NAME module.string_tables_agree
  COMMAND ${CMAKE_COMMAND} -DRC=${PROJECT_SOURCE_DIR}/src/server/kx4410.rc
          -DTABLE=${PROJECT_SOURCE_DIR}/src/platform/string_table_data.h
          -P ${CMAKE_CURRENT_LIST_DIR}/check_string_tables.cmake)
# The folders of src/ include one another in one direction only.
add_test(NAME source.layering
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
