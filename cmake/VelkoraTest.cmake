# velkora_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT_MODIFICATION ...])
# One GoogleTest executable, its cases discovered by ctest. The label
# "thread" marks suites that the thread-sanitizer run takes.
function(velkora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT_MODIFICATION" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELKORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELKORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  velkora_warnings(${name})
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT_MODIFICATION "${ARG_ENVIRONMENT_MODIFICATION}"
    DISCOVERY_TIMEOUT 60)
endfunction()
