# A cold load of decompression-bomb tiles beside one of normal tiles.
if(TARGET velkora_velkmap AND TARGET velkora_test_support)
  velkora_add_bench(bench_tilebomb
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tilebomb.cpp
    LIBS velkora_velkmap velkora_test_support)
endif()
