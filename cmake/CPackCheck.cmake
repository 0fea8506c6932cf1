# Read by cpack (CPACK_PROJECT_CONFIG_FILE): refuses to make Debian packages from a build
# whose paths or version would make them wrong.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_NORVEX_PROBLEMS)
  message(FATAL_ERROR "${CPACK_NORVEX_PROBLEMS}")
endif()
