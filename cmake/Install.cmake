# Installing on Linux: libnorvex.so.1 (SONAME) with its header, a pkg-config file, a CMake
# package giving norvex::norvex, and norvex-emu; `cpack` packs the same tree as a .deb.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(norvex PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(norvex INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS norvex EXPORT norvexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/include/norvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET norvex-emu)
  install(TARGETS norvex-emu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(norvex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/norvex)
install(EXPORT norvexTargets NAMESPACE norvex:: DESTINATION ${norvex_cmake_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/norvexConfig.cmake.in
  ${CMAKE_BINARY_DIR}/norvexConfig.cmake INSTALL_DESTINATION ${norvex_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/norvexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/norvexConfig.cmake ${CMAKE_BINARY_DIR}/norvexConfigVersion.cmake
  DESTINATION ${norvex_cmake_dir})

# The .pc file finds its prefix from its own place, so the tree may be installed anywhere.
file(RELATIVE_PATH norvex_pc_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_SOURCE_DIR}/cmake/norvex.pc.in ${CMAKE_BINARY_DIR}/norvex.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/norvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Driver library for fiscal cash registers of register protocol 2.0")
set(CPACK_PACKAGE_CONTACT "norvex developers <norvex@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
