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
  # Only the properties given: an empty value would shift the pairs after it
  # (a test labelled "ENVIRONMENT_MODIFICATION" and its environment lost).
  # Discovery flattens a value of several items into stray arguments, so
  # one item each; a test sets further variables itself.
  set(properties)
  foreach(property LABELS ENVIRONMENT_MODIFICATION)
    list(LENGTH ARG_${property} count)
    if(count GREATER 1)
      message(FATAL_ERROR "velkora_add_test(${name}): ${property} takes one item, not ${count}")
    endif()
    if(ARG_${property})
      list(APPEND properties ${property} "${ARG_${property}}")
    endif()
  endforeach()
  if(properties)
    gtest_discover_tests(${name} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
