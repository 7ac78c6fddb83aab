# The crypt(3) engine beside the system's libxcrypt.
if(TARGET velkora_udescryp)
  velkora_add_bench(bench_crypt SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_crypt.cpp LIBS velkora_udescryp crypt)
endif()
