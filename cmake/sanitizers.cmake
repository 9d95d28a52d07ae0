# KX_SANITIZE: empty, "address;undefined" or "thread".
set(KX_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(KX_SANITIZE)
  list(JOIN KX_SANITIZE "," kx_sanitizers)
  add_compile_options(-fsanitize=${kx_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${kx_sanitizers})
endif()
