# vd_glob_sources(VAR DIR): the .cc files of DIR that are not tests.
# vd_glob_tests(VAR DIR): the *_test.cc files of DIR/tests, where every
# subsystem keeps its tests.
function(vd_glob_sources var dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cc)
  list(FILTER files EXCLUDE REGEX "_test\\.cc$")
  set(${var} ${files} PARENT_SCOPE)
endfunction()
function(vd_glob_tests var dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/tests/*_test.cc)
  set(${var} ${files} PARENT_SCOPE)
endfunction()
