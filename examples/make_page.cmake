# SPDX-License-Identifier: MIT
# Makes the example page: draws banner.jpg, runs mosaro on it with the example's
# slice file, header and footer, and puts the page, its slices and spacer.gif
# into one folder, OUTPUT_DIR/page. Run by the target "example" and by the
# browser test, which may name another header with -DHEADER=.
foreach(setting MOSARO MAKE_BANNER EXAMPLES_DIR OUTPUT_DIR)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "make_page.cmake needs -D${setting}=...")
  endif()
endforeach()

if(NOT DEFINED HEADER)
  set(HEADER "${EXAMPLES_DIR}/header.html")
endif()
set(page_dir "${OUTPUT_DIR}/page")
file(REMOVE_RECURSE "${page_dir}")
file(MAKE_DIRECTORY "${page_dir}")

execute_process(COMMAND "${MAKE_BANNER}" "${OUTPUT_DIR}/banner.jpg"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_banner failed (${status})")
endif()

# The slices are named relative to the working directory: banner1.jpg, ...
execute_process(COMMAND "${MOSARO}" -i "${OUTPUT_DIR}/banner.jpg" -p banner
                        -c "${EXAMPLES_DIR}/banner.slices" -q 80
                        -h "${HEADER}" -f "${EXAMPLES_DIR}/footer.html"
                WORKING_DIRECTORY "${page_dir}"
                OUTPUT_FILE "${page_dir}/index.html"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mosaro failed (${status})")
endif()
file(COPY "${EXAMPLES_DIR}/spacer.gif" DESTINATION "${page_dir}")

message("Open ${page_dir}/index.html")
