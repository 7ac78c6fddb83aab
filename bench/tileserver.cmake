# The tile server's rendering: milliseconds per tile at zooms 2, 6 and 10,
# beside the encoding of an empty tile that every answer pays.
if(TARGET velkora_tileserver_parts)
  velkora_add_bench(bench_tileserver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tileserver.cpp
    LIBS velkora_tileserver_parts)
endif()
