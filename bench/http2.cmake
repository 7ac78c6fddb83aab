# Tile downloads over HTTP/2 beside HTTP/1.1: a cold non-blocking load from
# nginx over TLS (offering HTTP/2 or refusing it) at 20 and 100 ms per
# request, beside curl fetching the same visible tiles.
if(TARGET velkora_velkmap AND TARGET velkora_test_support)
  velkora_add_bench(bench_http2
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_http2.cpp
    LIBS velkora_velkmap velkora_test_support)
endif()
