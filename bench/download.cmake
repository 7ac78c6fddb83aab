# Tile download: a cold 48-tile grid on five threads against the curl command
# line with five parallel transfers, and peak memory over a 50 MB body, all on
# the loopback tile server of the tests.
if(TARGET velkora_tileosm AND TARGET velkora_test_support)
  velkora_add_bench(bench_download
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_download.cpp
    LIBS velkora_tileosm velkora_test_support)
endif()
