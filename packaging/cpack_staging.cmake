# SPDX-License-Identifier: MIT
# Run by cpack after it has installed mosaro into its staging tree and before
# it packs that tree: gives the Debian package what Debian asks of one and a
# plain cmake --install does not need. The manual pages are compressed, and
# share/doc/mosaro gets the copyright file in Debian's machine-readable format
# (the licence text taken from LICENSE) and the changelog, compressed. gzip -n
# leaves the time and name out, so the same tree packs to the same bytes.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc_dir "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(source_dir "${CMAKE_CURRENT_LIST_DIR}/..")
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
             WORLD_EXECUTE)

function(compress_into source target)
  execute_process(COMMAND gzip -9 -n -c "${source}" OUTPUT_FILE "${target}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
  file(CHMOD "${target}" PERMISSIONS ${file_mode})
endfunction()

file(GLOB_RECURSE pages "${root}/share/man/*.[1-9]")
foreach(page IN LISTS pages)
  compress_into("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

file(MAKE_DIRECTORY "${doc_dir}")
file(CHMOD "${root}/share/doc" "${doc_dir}" PERMISSIONS ${dir_mode})
compress_into("${source_dir}/packaging/changelog" "${doc_dir}/changelog.gz")

# The copyright file: packaging/copyright, then the licence as a stand-alone
# paragraph, its text indented by one space and its empty lines written " .".
# LICENSE opens with its title and the copyright line, which the Files
# paragraph already states.
file(STRINGS "${source_dir}/LICENSE" licence_lines)
set(licence_text "")
set(in_text OFF)
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Permission is hereby granted")
    set(in_text ON)
  endif()
  if(NOT in_text)
    continue()
  endif()
  if(line STREQUAL "")
    string(APPEND licence_text " .\n")
  else()
    string(APPEND licence_text " ${line}\n")
  endif()
endforeach()
if(licence_text STREQUAL "")
  message(FATAL_ERROR "LICENSE no longer holds the licence text the copyright file quotes")
endif()
file(READ "${source_dir}/packaging/copyright" copyright)
file(WRITE "${doc_dir}/copyright" "${copyright}\nLicense: Expat\n${licence_text}")
file(CHMOD "${doc_dir}/copyright" PERMISSIONS ${file_mode})
