# SPDX-License-Identifier: MIT
# Read by cpack once for each generator, before it installs anything. A build
# folder that is not a Release build without the sanitizers is not packed as
# it is: the package gets a Release build of the same sources, configured and
# built here in package-release/ (the tests left out), and cpack installs that
# one instead. Ends cpack when that build fails.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR CPACK_MOSARO_PACK_AS_BUILT)
  return()
endif()

set(release_dir "${CPACK_MOSARO_RELEASE_DIR}")
if(CPACK_MOSARO_BUILD_TYPE STREQUAL "")
  set(build_type "multi-config")
else()
  set(build_type "${CPACK_MOSARO_BUILD_TYPE}")
endif()
message(STATUS "mosaro: this folder holds a ${build_type} build; "
               "packing a Release build made in ${release_dir}")

file(MAKE_DIRECTORY "${release_dir}")
set(log "${release_dir}/package-release.log")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${CPACK_MOSARO_SOURCE_DIR}" -B "${release_dir}"
          -G "${CPACK_MOSARO_GENERATOR}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
          ${CPACK_MOSARO_RELEASE_SETTINGS}
  OUTPUT_FILE "${log}" ERROR_FILE "${log}" RESULT_VARIABLE status)
if(status EQUAL 0)
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${release_dir}" --config Release --parallel ${cores}
    OUTPUT_FILE "${log}" ERROR_FILE "${log}" RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${log}")
  message(FATAL_ERROR "mosaro: the Release build in ${release_dir} failed (${log})")
endif()

set(CPACK_INSTALL_CMAKE_PROJECTS "${release_dir};mosaro;ALL;/")
set(CPACK_BUILD_CONFIG Release)
