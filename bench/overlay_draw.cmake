# Overlays at scale: tracks and markers drawn by the control beside the same
# objects drawn one by one as before, drag steps, clustering and memory.
if(TARGET velkora_velkmap AND TARGET velkora_test_support)
  velkora_add_bench(bench_overlay_draw
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_overlay_draw.cpp
    LIBS velkora_velkmap velkora_test_support)
endif()
