# Destroying a map control mid-load (its transfers aborted) beside an idle one.
if(TARGET velkora_velkmap AND TARGET velkora_test_support)
  velkora_add_bench(bench_teardown
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_teardown.cpp
    LIBS velkora_velkmap velkora_test_support)
endif()
