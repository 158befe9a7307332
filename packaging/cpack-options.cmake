# Read by cpack for each package it makes. A Debian package lives under /usr,
# and the desktop entry's Path was fixed when the build was configured.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "zorvend: a Debian package needs a build configured with "
                      "-DCMAKE_INSTALL_PREFIX=/usr, not ${CPACK_PACKAGING_INSTALL_PREFIX} "
                      "(the release preset does so)")
endif()
