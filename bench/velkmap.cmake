# The map control: warm and cold loads against their floors, the composing
# pass against memcpy, a pass with many overlay objects, a drag step, and the
# control's resident memory.
if(TARGET velkora_velkmap AND TARGET velkora_test_support)
  velkora_add_bench(bench_velkmap
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_velkmap.cpp
    LIBS velkora_velkmap velkora_test_support)
endif()
