# Tests of the Java binding: GoogleTest cases of the parts without JNI, and
# Java programs run by CTest, each in a fresh JVM since the storage table is
# process-wide. A program's exit status is its number of failed checks.
vd_add_gtest(vdjava_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage_cache_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/java_text_test.cc
  LIBS vdjava_support vandrelcore)

# Writes and checks the graphs the Java programs exchange with C++.
add_executable(vdjava_peer ${CMAKE_CURRENT_LIST_DIR}/interop_peer.cc)
target_link_libraries(vdjava_peer PRIVATE vandrelcore)

file(GLOB VDJAVA_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/java/com/vandrel/tests/*.java)
add_jar(vdjava_test_jar SOURCES ${VDJAVA_TEST_SOURCES} INCLUDE_JARS vdjava_jar
  OUTPUT_NAME vdjava_tests)

# The classes without com.vandrel.Value, so that initialisation fails.
set(VDJAVA_BROKEN_SOURCES ${VDJAVA_JAVA_SOURCES})
list(FILTER VDJAVA_BROKEN_SOURCES EXCLUDE REGEX "/Value\\.java$")
add_jar(vdjava_broken_jar SOURCES ${VDJAVA_BROKEN_SOURCES} INCLUDE_JARS vdjava_jar
  OUTPUT_NAME vdjava_without_value)

get_target_property(VDJAVA_JAR vdjava_jar JAR_FILE)
get_target_property(VDJAVA_TEST_JAR vdjava_test_jar JAR_FILE)
get_target_property(VDJAVA_BROKEN_JAR vdjava_broken_jar JAR_FILE)

set(VDJAVA_TEST_ENVIRONMENT "VD_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
if(VD_SANITIZE)
  # The JVM is not built with the sanitizers, so their runtime must come
  # first; the JVM handles SEGV itself, and its own allocations leak by design.
  string(REGEX REPLACE ":.*" "" VDJAVA_ASAN_RUNTIME "${VD_SANITIZER_PRELOAD}")
  if(IS_ABSOLUTE "${VDJAVA_ASAN_RUNTIME}" AND EXISTS "${VDJAVA_ASAN_RUNTIME}")
    list(APPEND VDJAVA_TEST_ENVIRONMENT
      "LD_PRELOAD=${VDJAVA_ASAN_RUNTIME}"
      "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:halt_on_error=1")
  else()
    # Without a shared runtime to preload the JVM cannot load the library.
    message(STATUS "vdjava: no shared ASan runtime; Java tests disabled in this build")
    set(VDJAVA_DISABLE_JAVA_TESTS ON)
  endif()
endif()

# vdjava_java_test(NAME CLASS [JAR jar]): runs com.vandrel.tests.CLASS.
function(vdjava_java_test name class)
  cmake_parse_arguments(ARG "" "JAR" "" ${ARGN})
  if(NOT ARG_JAR)
    set(ARG_JAR ${VDJAVA_JAR})
  endif()
  add_test(NAME ${name}
    COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni
            -Djava.library.path=$<TARGET_FILE_DIR:vdjava>
            -Dvdjava.peer=$<TARGET_FILE:vdjava_peer>
            -cp "${ARG_JAR}:${VDJAVA_TEST_JAR}"
            com.vandrel.tests.${class})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${VDJAVA_TEST_ENVIRONMENT}" TIMEOUT 300)
  if(VDJAVA_DISABLE_JAVA_TESTS)
    set_tests_properties(${name} PROPERTIES DISABLED ON)
  endif()
endfunction()

vdjava_java_test(java_storage_table StorageTableTest)
vdjava_java_test(java_storage_natives StorageNativesTest)
vdjava_java_test(java_node_natives NodeNativesTest)
vdjava_java_test(java_vertex_natives VertexNativesTest)
vdjava_java_test(java_text TextTest)
vdjava_java_test(java_interop InteropTest)
vdjava_java_test(java_threads ThreadsTest)
vdjava_java_test(java_before_init BeforeInitTest)
vdjava_java_test(java_failed_init FailedInitTest JAR ${VDJAVA_BROKEN_JAR})
