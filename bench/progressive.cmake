# The non-blocking load: time to the first and to all visible tiles on the
# picture and to the whole grid, cold, over http and https at three server
# latencies, beside curl on five reused connections and the blocking load;
# the main thread's CPU share; the longest loop turn during a zoom and a drag.
if(TARGET velkora_velkmap AND TARGET velkora_test_support)
  velkora_add_bench(bench_progressive
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_progressive.cpp
    LIBS velkora_velkmap velkora_test_support)
endif()
