# Raster graphics: block transfers against memcpy, PNG decoding against the
# decoder libraries called directly, text output.
find_package(PNG REQUIRED)
pkg_check_modules(BENCH_SPNG REQUIRED IMPORTED_TARGET spng)
velkora_add_bench(bench_graphics
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_graphics.cpp
  LIBS velkora_platform_graphics PNG::PNG PkgConfig::BENCH_SPNG)
