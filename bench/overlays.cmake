# GPX loading against expat's own parse of the same file.
if(TARGET velkora_overlays)
  find_package(EXPAT REQUIRED)
  velkora_add_bench(bench_overlays
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_overlays.cpp
    LIBS velkora_overlays EXPAT::EXPAT)
endif()
