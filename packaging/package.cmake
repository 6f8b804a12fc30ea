# SPDX-License-Identifier: MIT
# The Debian package: cpack -G DEB in a build folder packs what cmake --install
# installs there, with what Debian asks of a package besides. The shared
# libraries the binaries need (libjpeg) become its dependencies; reading them
# takes dpkg-shlibdeps (dpkg-dev) and the file program (file).
#
# A package always holds an optimised, stripped build. A folder configured as
# a Release build without the sanitizers is packed as it is; any other folder
# (Debug, RelWithDebInfo, the sanitizer build, a multi-config generator) gets a
# Release build of the same sources with the same compilers, made by cpack in
# package-release/ inside it (see cpack_project.cmake). cpack_staging.cmake
# then compresses the manual pages and adds the copyright file and the
# changelog to the staged tree.
set(CPACK_PACKAGE_NAME mosaro)
set(CPACK_PACKAGE_VENDOR "The mosaro developers")
set(MOSARO_PACKAGE_MAINTAINER "The mosaro developers <mosaro@example.org>" CACHE STRING
    "Maintainer field of the Debian package: a name and an address in <>")
set(CPACK_PACKAGE_CONTACT "${MOSARO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MOSARO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "cuts a JPEG picture into slices and writes the HTML table that joins them")
set(CPACK_PACKAGE_DESCRIPTION_FILE "${CMAKE_CURRENT_LIST_DIR}/description.txt")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack_staging.cmake")
set(CPACK_VERBATIM_VARIABLES ON)

# What cpack_project.cmake needs to know about this folder.
get_property(mosaro_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT MOSARO_SANITIZE AND NOT mosaro_multi_config)
  set(CPACK_MOSARO_PACK_AS_BUILT ON)
else()
  set(CPACK_MOSARO_PACK_AS_BUILT OFF)
endif()
set(CPACK_MOSARO_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
set(CPACK_MOSARO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_MOSARO_RELEASE_DIR "${PROJECT_BINARY_DIR}/package-release")
set(CPACK_MOSARO_GENERATOR "${CMAKE_GENERATOR}")
set(CPACK_MOSARO_RELEASE_SETTINGS
    "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
    "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
    "-DMOSARO_PACKAGE_MAINTAINER=${MOSARO_PACKAGE_MAINTAINER}")
foreach(setting IN ITEMS JPEG_INCLUDE_DIR JPEG_LIBRARY_RELEASE)
  if(${setting})
    list(APPEND CPACK_MOSARO_RELEASE_SETTINGS "-D${setting}=${${setting}}")
  endif()
endforeach()
include(CPack)
