# Tile arithmetic: nanoseconds per call of the conversions the map control
# runs for every cell and every overlay point.
if(TARGET velkora_tileosm)
  velkora_add_bench(bench_tileosm
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tileosm.cpp
    LIBS velkora_tileosm)
endif()
