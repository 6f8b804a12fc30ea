// SPDX-License-Identifier: MIT
// Texts that the program writes, as the tests expect them byte for byte.
#ifndef MOSARO_TESTS_EXPECTED_TEXT_H
#define MOSARO_TESTS_EXPECTED_TEXT_H

#include <string>

// Holds the exact help, page and message texts that the command-line tests compare with the
// program's output. A finished page is expected to be banner, table_head, the rows and then
// table_tail, so tests join these pieces or use their lengths to find what lies between them. The
// strings are inline, so test files that include the header share one definition of each.
inline const std::string help_text =
    "mosaro v1.0.0\n"
    "\n"
    "\tOptions Available -\n"
    "\t-i Input JPEG file [ie frontPage.jpg]\n"
    "\t-p Ouput JPEG file prefix [ie fpactive]\n"
    "\t-c Cut/Slice file [ie frontpage.slices]\n"
    "\t-q Quality of JPEG output [ie 85]\n"
    "\t-h OPTIONAL - Header file to prefix to HTML output [ie header.html]\n"
    "\t-f OPTIONAL - Footer file to suffix to HTML output [ie footer.html]\n"
    "\t--help produce this help.\n"
    "\t\n"
    "\texample of using mosaro...\n"
    "\t\tmosaro -i frontpage_active.jpg -p fpa -c frontpage.slices -q 75 -h header.html -f "
    "footer.html > index.html\n"
    "\n"
    "\tend of help.\n"
    "\n";

inline const std::string banner = "<!-- ----------------------------------------\n"
                                  "\tCreated with the assistance of mosaro, v1.0.0 \n"
                                  "\t------------------------------------------ -->\n"
                                  "\n";

// Must stay defined above empty_table, as must table_tail: empty_table is joined from both when
// the program starts, in the order of definition.
inline const std::string table_head =
    "<TABLE border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><TR>\n";
// The 0 here is expected whatever the table holds; the width that follows the slices stands in the
// comment after the spacer cells.
inline const std::string table_tail = "\n<!-- total width = 0 -->\n</tr></table>";

// The table for a slice file without a single slice.
inline const std::string empty_table = table_head + "\n<!-- total width = 1 -->\n" +
                                       "</tr>\n<TR>\n" + "\n<!--  -->\n" + table_tail;

inline const std::string quality_warning = "Warning: quality not specified, using 75%\n";
inline const std::string missing_input =
    "Error: I -need- an input JPEG file, use the -i option\n";
inline const std::string missing_prefix =
    "Error: output file PREFIX required, use the -p option\n";
inline const std::string missing_slice_file =
    "Error: cutlist file not specified, use the -c option\n";
inline const std::string invalid_quality =
    "Invalid JPEG quality setting, please choose a value between 1 and 100\n";
// Expected as soon as one side reaches 4096; 4095 x 4095 is still accepted.
inline const std::string too_large =
    "Sorry, but mosaro has been compiled only to handle pictures up to 4096 x 4096 pixels\n";

// The name appears as it was given to -c, without the directory of the run. A directory given as
// slice file is expected to yield the same text as a missing file.
inline std::string unreadable_slice_file(const std::string &name)
{
    return "Error when trying to open the slice-coordinate file " + name +
           "\nPlease check to see that the file name is correct, and that it is a text only "
           "file\n";
}

#endif
