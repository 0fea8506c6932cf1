# Installing on Linux: libnorvex.so.1 (SONAME) with its header, a pkg-config file, a CMake
# package giving norvex::norvex, the norvex command and norvex-emu with their manual pages.
# `cpack` makes one Debian package of each component:
#   Library      libnorvex1     the shared library
#   Development  libnorvex-dev  norvex.h, libnorvex.so, norvex.pc and the CMake package
#   Tools        norvex-tools   norvex and norvex-emu
# Packages are made from a tree configured with -DCMAKE_INSTALL_PREFIX=/usr (scripts/test-deb.sh).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(norvex PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(norvex INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS norvex EXPORT norvexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Library NAMELINK_COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/include/norvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT Development)
if(TARGET norvex-emu)
  install(TARGETS norvex-emu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
endif()

set(norvex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/norvex)
install(EXPORT norvexTargets NAMESPACE norvex:: DESTINATION ${norvex_cmake_dir} COMPONENT Development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/norvexConfig.cmake.in
  ${CMAKE_BINARY_DIR}/norvexConfig.cmake INSTALL_DESTINATION ${norvex_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/norvexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/norvexConfig.cmake ${CMAKE_BINARY_DIR}/norvexConfigVersion.cmake
  DESTINATION ${norvex_cmake_dir} COMPONENT Development)

# The .pc file finds its prefix from its own place, so the tree may be installed anywhere.
file(RELATIVE_PATH norvex_pc_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_SOURCE_DIR}/cmake/norvex.pc.in ${CMAKE_BINARY_DIR}/norvex.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/norvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# Manual pages and the packages' changelog, compressed the way Debian wants them: gzip -9n
# leaves out the name and time stamp, so the same sources give the same packages.
set(norvex_gz_dir ${CMAKE_BINARY_DIR}/packaging)
set(norvex_gz_files)
foreach(pair man/norvex.1:norvex.1 man/norvex-emu.1:norvex-emu.1 debian/changelog:changelog.Debian)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 src)
  list(GET pair 1 name)
  set(out ${norvex_gz_dir}/${name})
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/${src} ${out}
    COMMAND gzip -9nf ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${src}
    VERBATIM)
  list(APPEND norvex_gz_files ${out}.gz)
endforeach()
add_custom_target(norvex-packaging-files ALL DEPENDS ${norvex_gz_files})
install(FILES ${norvex_gz_dir}/norvex.1.gz ${norvex_gz_dir}/norvex-emu.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tools)

# norvex serve as a system service, in the Tools package only (a plain `cmake --install` into
# a prefix leaves it out): its unit, disabled until the administrator enables it, and its
# settings in /etc/default, a conffile. The maintainer scripts make its system user.
set(NORVEX_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Where the Debian package puts systemd units")
set(NORVEX_SERVE_DEFAULTS ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/norvex-serve)
set(norvex_unit ${norvex_gz_dir}/norvex-serve.service)
configure_file(${CMAKE_SOURCE_DIR}/packaging/systemd/norvex-serve.service.in ${norvex_unit} @ONLY)
install(FILES ${norvex_unit} DESTINATION ${NORVEX_SYSTEMD_UNIT_DIR} COMPONENT Tools EXCLUDE_FROM_ALL)
get_filename_component(norvex_defaults_dir ${NORVEX_SERVE_DEFAULTS} DIRECTORY)
get_filename_component(norvex_defaults_name ${NORVEX_SERVE_DEFAULTS} NAME)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/norvex-serve.default DESTINATION ${norvex_defaults_dir}
  RENAME ${norvex_defaults_name} COMPONENT Tools EXCLUDE_FROM_ALL)
# The chain's administrator's page, beside the package's copyright, where the settings point.
if(LIBPQ_FOUND)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/chain-store.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/norvex-tools
    COMPONENT Tools EXCLUDE_FROM_ALL)
endif()
set(norvex_tools_control)
foreach(script postinst prerm postrm)
  list(APPEND norvex_tools_control ${CMAKE_SOURCE_DIR}/packaging/debian/norvex-tools/${script})
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/norvex-tools/conffiles.in ${norvex_gz_dir}/conffiles @ONLY)
list(APPEND norvex_tools_control ${norvex_gz_dir}/conffiles)

# Everything the install rules take, so that scripts can build just that (the tests and the
# demo are not installed).
add_custom_target(norvex-installables)
foreach(t norvex norvex-emu norvex-cli-installed norvex-packaging-files)
  if(TARGET ${t})
    add_dependencies(norvex-installables ${t})
  endif()
endforeach()

# The Debian version is the changelog's newest entry; its upstream part must be this version.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog norvex_changelog_top LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
set(norvex_package_problems)
if(NOT norvex_changelog_top MATCHES "^norvex \\(([^)-]+)-([^)]+)\\) ")
  list(APPEND norvex_package_problems "packaging/debian/changelog does not start with an entry 'norvex (VERSION-REVISION) ...'")
elseif(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  list(APPEND norvex_package_problems
    "packaging/debian/changelog's newest entry is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: add an entry")
else()
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
endif()
# The command has the installed paths compiled in, and Debian's libraries live in the
# multiarch directory that GNUInstallDirs picks only for /usr.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  list(APPEND norvex_package_problems
    "the Debian packages need a build configured with -DCMAKE_INSTALL_PREFIX=/usr (this one has ${CMAKE_INSTALL_PREFIX})")
endif()
if(norvex_package_problems)
  message(STATUS "Debian packages cannot be made from this build: ${norvex_package_problems}")
endif()
set(CPACK_NORVEX_PROBLEMS "${norvex_package_problems}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/CPackCheck.cmake)

# Every package carries the copyright file and the changelog in its documentation folder, and
# its lintian overrides, installed only with its component (a plain `cmake --install` leaves
# them out).
set(norvex_packages Library libnorvex1 Development libnorvex-dev Tools norvex-tools)
while(norvex_packages)
  list(POP_FRONT norvex_packages component package)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${norvex_gz_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${package})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Library Development Tools)
set(CPACK_PACKAGE_NAME norvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "norvex developers <dev@norvex.org>")
set(CPACK_DEBIAN_PACKAGE_SOURCE norvex)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Directories CPack makes itself are 0755 whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(norvex_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/CPackLdconfig.cmake)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "driver library for fiscal cash registers
libnorvex drives Russian fiscal cash registers (KKM with fiscal memory and an
EKLZ protected control tape) that speak register protocol 2.0 over a serial
line. Point-of-sale programs load it and call a flat C API of 242 functions
to sell, return and annul, take payments, move cash, print fiscal and free
documents and barcodes, take X and Z reports, read counters and program the
register. The library keeps a local SQLite journal of the printed documents
and prints control-tape copies from it.

This package contains the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libnorvex1 (= ${norvex_deb_version})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "driver library for fiscal cash registers - development files
libnorvex drives Russian fiscal cash registers of register protocol 2.0 over
a serial line through a flat C API of 242 functions.

This package contains the header norvex.h, the libnorvex.so link, the
pkg-config file norvex.pc and the CMake package (find_package(norvex) gives
the imported target norvex::norvex).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# norvex loads the library at run time, which dpkg-shlibdeps cannot see; the maintainer
# scripts make the service's user with adduser.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libnorvex1 (= ${norvex_deb_version}), adduser")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA "${norvex_tools_control}")
# Scripts 0755 and the other control files 0644, whatever the source tree's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command line tool and register emulator for libnorvex
norvex calls any export of libnorvex from the command line, one at a time or
a file of them, against a fiscal cash register or an emulator started for
the run, and prints each result with its texts and the register's answer.
norvex serve offers the register to web point-of-sale programs over HTTP on
127.0.0.1; the package ships it as the systemd service norvex-serve, disabled
until enabled, run by the system user norvex in the group dialout, with its
settings in /etc/default/norvex-serve. norvex detect finds the registers on
the machine's serial devices without changing them.

norvex-emu is a fiscal cash register of register protocol 2.0 on a
pseudo-terminal, for developing and testing point-of-sale programs without
hardware: receipts, cash moves, reports, the paper tape, a state file,
scripted link faults and a web console on 127.0.0.1 to watch and drive it.")

include(CPack)
