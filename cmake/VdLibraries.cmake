# vandrelcore: the shared library of the graph core and the Metakit driver,
# with the Metakit layer linked in. vandrelcore_static: the same objects as a
# static library, for selfcheck_static and the Python module.
add_library(vandrelcore SHARED
  $<TARGET_OBJECTS:vd_core_obj> $<TARGET_OBJECTS:vd_driver_obj>)
target_include_directories(vandrelcore PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/core>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vandrel>)
target_link_libraries(vandrelcore PRIVATE $<BUILD_INTERFACE:vdmetakit>)
set_target_properties(vandrelcore PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 1
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/vandrelcore.map)
target_link_options(vandrelcore PRIVATE
  "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/vandrelcore.map")

add_library(vandrelcore_static STATIC
  $<TARGET_OBJECTS:vd_core_obj> $<TARGET_OBJECTS:vd_driver_obj>)
target_include_directories(vandrelcore_static PUBLIC ${PROJECT_SOURCE_DIR}/core)
target_link_libraries(vandrelcore_static PUBLIC vdmetakit)

install(TARGETS vandrelcore EXPORT vandrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The exported interface: handles, implementation classes and containers;
# the core's *_internal.h headers stay private.
install(FILES
  ${PROJECT_SOURCE_DIR}/core/vandrel.h
  ${PROJECT_SOURCE_DIR}/core/vandrel_impl.h
  ${PROJECT_SOURCE_DIR}/core/vd_dstring.h
  ${PROJECT_SOURCE_DIR}/core/vd_hashtable.h
  ${PROJECT_SOURCE_DIR}/core/vd_intstack.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vandrel)
