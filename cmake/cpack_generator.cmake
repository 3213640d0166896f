# Read by cpack for each package it makes. The Debian package alone holds the Debian files (the
# component "debian", which nothing else installs).
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 framepack_build)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${framepack_build} framepack debian /)
endif()
