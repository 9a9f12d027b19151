# Read by cpack for each generator.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_BASESTATION_DEB_PREFIX_OK)
  message(FATAL_ERROR "The .deb needs a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
                      "(scripts/package.sh deb does it)")
endif()
