# The tile server's rendering: milliseconds per tile at zooms 2, 6 and 10,
# beside the encoding of an empty tile that every answer pays.
if(TARGET velkora_tileserver_parts)
  velkora_add_bench(bench_tileserver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tileserver.cpp
    LIBS velkora_tileserver_parts)
endif()

# The server under hostile clients: a normal client's median and 99th
# percentile tile time alone, beside 100 header-dripping clients and beside
# 10,000 idle connections.
if(TARGET velkora-tileserver AND TARGET velkora_test_support)
  velkora_add_bench(bench_tileserver_clients
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tileserver_clients.cpp
    LIBS velkora_test_support)
  target_compile_definitions(bench_tileserver_clients PRIVATE
    VELKORA_TILESERVER="$<TARGET_FILE:velkora-tileserver>")
  add_dependencies(bench_tileserver_clients velkora-tileserver)
endif()
