// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as the head of a JPEG whose APP1 and APP2 markers
// libjpeg keeps, then the notes of that header; and the same bytes straight
// to the EXIF and ICC parsers, each as one whole block. Nothing here ends the
// run: a libjpeg error comes back through the recovery point, quietly.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "check/picture_notes.h"

namespace
{
struct quiet_error_mgr {
    jpeg_error_mgr manager;
    std::jmp_buf recovery_point;
};

[[noreturn]] void quiet_error_exit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<quiet_error_mgr *>(cinfo->err)->recovery_point, 1);
}

void quiet_output_message(j_common_ptr)
{
}

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "picture notes broke a rule: %s\n", what);
        std::abort();
    }
}

// A note is one line: no control character, whatever came out of the blocks.
void check_line(const std::string &text)
{
    for (char c : text)
        check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "control character");
}

// Reads the header (or the tables before it) with the note markers kept;
// false when libjpeg gave up. Nothing with a destructor lives across the jump.
bool read_header(jpeg_decompress_struct &cinfo, const std::uint8_t *data, std::size_t size)
{
    quiet_error_mgr *error = reinterpret_cast<quiet_error_mgr *>(cinfo.err);
    if (setjmp(error->recovery_point))
        return false;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    keep_note_markers(&cinfo);
    jpeg_read_header(&cinfo, FALSE);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    jpeg_decompress_struct cinfo;
    quiet_error_mgr error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = quiet_error_exit;
    error.manager.output_message = quiet_output_message;
    jpeg_create_decompress(&cinfo);
    if (read_header(cinfo, data, size)) {
        std::vector<std::string> notes = make_picture_notes(&cinfo);
        check(notes.size() <= 3, "more than three notes");
        for (const std::string &note : notes)
            check_line(note);
    }
    jpeg_destroy_decompress(&cinfo);

    // A copy of exactly size bytes, so that a read past the block shows.
    std::vector<unsigned char> block(data, data + size);
    int orientation = read_exif_orientation(block.data(), block.size());
    check(orientation >= 0 && orientation <= 8, "orientation");
    std::string description;
    if (read_icc_description(block.data(), block.size(), description)) {
        check_line(description);
        check(description.size() <= 83, "description length");
        for (char c : description)
            check(c > 0 && c < 0x7f, "description beyond ASCII");
    }
    return 0;
}
