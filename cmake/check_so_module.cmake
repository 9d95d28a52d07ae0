# cmake -DMODULE=kx4410.so -DNM=nm -P check_so_module.cmake
# The module must export the four entry points and nothing of its own beyond them, so that
# two modules (or a module and its host) never bind to each other's code.
cmake_minimum_required(VERSION 3.25)
set(expected_exports DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
set(linker_symbols _init _fini _edata _end __bss_start)

execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${MODULE} failed (${rc})")
endif()
string(REPLACE "\n" ";" lines "${dump}")

set(exports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
    if(NOT name IN_LIST linker_symbols)
      list(APPEND exports "${name}")
    endif()
  endif()
endforeach()
list(SORT exports)
if(NOT exports STREQUAL expected_exports)
  message(FATAL_ERROR "${MODULE} exports [${exports}], expected [${expected_exports}]")
endif()
message(STATUS "${MODULE}: exports ${exports}")
