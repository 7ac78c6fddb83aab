# The Qt widget's paint of a 1920×1080 picture against a memcpy of its bytes.
if(TARGET velkora-qt)
  velkora_add_bench(bench_qt
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_qt.cpp
    LIBS velkora-qt)
endif()
