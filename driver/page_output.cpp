// SPDX-License-Identifier: MIT
// The whole page in the order mosaro writes it. mosaro-check --render writes
// its page with the same function, so that it renders what mosaro writes.
#include "driver/page_output.h"

#include <cstdio>

#include "driver/pass_through.h"
#include "slicepage/table_writer.h"

static const char banner_comment[] = "<!-- ----------------------------------------\n"
                                     "\tCreated with the assistance of mosaro, v1.0.0 \n"
                                     "\t------------------------------------------ -->\n"
                                     "\n";

void write_whole_page(const char *header_file, const char *slice_file, const char *prefix,
                      int quality, const char *footer_file)
{
    std::fputs(banner_comment, stdout);
    if (header_file)
        copy_file_to_output(header_file);
    write_slice_page(slice_file, prefix, quality);
    if (footer_file)
        copy_file_to_output(footer_file);
}

const unsigned char spacer_image[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
const std::size_t spacer_image_size = sizeof spacer_image;
