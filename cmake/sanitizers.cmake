# KX_SANITIZE: empty, "address;undefined" or "thread".
set(KX_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(KX_SANITIZE)
  list(JOIN KX_SANITIZE "," kx_sanitizers)
  # -O1 roughly halves the run time of the instrumented tests and keeps the stack traces usable.
  add_compile_options(-fsanitize=${kx_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all -O1)
  add_link_options(-fsanitize=${kx_sanitizers})
endif()

# KX_FUZZ (clang only): coverage for libFuzzer in every object; the fuzzers link libFuzzer itself.
option(KX_FUZZ "Build the fuzzers with libFuzzer" OFF)
if(KX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link
                      -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/coverage_ignorelist.txt)
  # The loadable module finds the sanitizer runtime of the program that loads it.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>:-shared-libsan>)
endif()
