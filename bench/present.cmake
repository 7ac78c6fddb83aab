# Putting a composed frame on an X window through SDL: renderer against the
# window's surface and the viewer's child window, beside a memcpy of the
# frame, and sending the map around the view.
find_package(SDL2 QUIET)
find_package(X11 QUIET)
if(SDL2_FOUND AND X11_FOUND AND TARGET velkmap_view_parts)
  velkora_add_bench(bench_present
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_present.cpp
    LIBS SDL2::SDL2 X11::X11 velkmap_view_parts)
endif()
