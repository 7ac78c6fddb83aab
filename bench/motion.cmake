# The map control's motion: one pass of an eased zoom and of a glide at
# 1920×1080, beside a memcpy of the view.
if(TARGET velkora_velkmap)
  velkora_add_bench(bench_motion
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_motion.cpp
    LIBS velkora_velkmap)
endif()
