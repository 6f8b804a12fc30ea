// SPDX-License-Identifier: MIT
// How the input picture is read and what colour it is decoded to, the same for
// mosaro's loader and for mosaro-check's look at the header.
#ifndef MOSARO_PICTURE_PICTURE_SOURCE_H
#define MOSARO_PICTURE_PICTURE_SOURCE_H

#include <cstdio> // FILE and size_t, which jpeglib.h needs

#include <jpeglib.h>

// libjpeg's source manager, with the file and its name for the message.
struct picture_source_mgr {
    jpeg_source_mgr manager;
    std::FILE *file;
    const char *file_name;
    bool start_of_file;
    JOCTET buffer[4096];
};

// Points the decompressor at source, which reads file. A read that fails ends
// the run with exit_no_input and "Error: could not read file NAME".
void attach_picture_source(j_decompress_ptr cinfo, picture_source_mgr &source, std::FILE *file,
                           const char *file_name);

// After the header: grayscale is expanded to red, green and blue by libjpeg,
// CMYK and YCCK come out as CMYK for the caller to convert, colour stays as the
// header sets it. Returns whether the caller has CMYK to convert.
bool choose_picture_colour(j_decompress_ptr cinfo);

// Once the output dimensions are known: whether the decoder delivers the
// components that choose_picture_colour asked for (4 for CMYK, else 3). If
// not, says so on standard error and returns false, for the caller to end
// the run through its recovery point.
bool picture_components_showable(j_decompress_ptr cinfo, bool cmyk, const char *file_name);

#endif
