# find_package(framepack CONFIG) gives framepack::reader, the header that reads frame packs.
include(${CMAKE_CURRENT_LIST_DIR}/framepack-targets.cmake)
