# Putting a composed frame on an X window through SDL: renderer against the
# window's surface, beside a memcpy of the frame.
find_package(SDL2 QUIET)
find_package(X11 QUIET)
if(SDL2_FOUND AND X11_FOUND)
  velkora_add_bench(bench_present
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_present.cpp
    LIBS SDL2::SDL2 X11::X11)
endif()
