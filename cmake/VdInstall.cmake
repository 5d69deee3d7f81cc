# Install rules and the CMake package config, so that another project can
# find_package(vandrel) after cmake --install.
include(CMakePackageConfigHelpers)
install(EXPORT vandrelTargets NAMESPACE vandrel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vandrel)
configure_package_config_file(cmake/vandrelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vandrelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vandrel)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vandrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vandrelConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vandrelConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vandrel)
