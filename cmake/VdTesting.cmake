# vd_add_gtest(NAME SOURCES...  [LIBS libs...]): one GoogleTest executable,
# its cases registered with CTest one by one.
include(GoogleTest)
function(vd_add_gtest name)
  if(NOT VD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VD_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
endfunction()
