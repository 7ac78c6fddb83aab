# The bounded, revalidated cache: opening a view of stale tiles answered 304
# against a cold load, and a sweep of 100,000 tiles against find -delete.
if(TARGET velkora_velkmap AND TARGET velkora_test_support)
  velkora_add_bench(bench_cache
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cache.cpp
    LIBS velkora_velkmap velkora_test_support)
endif()
