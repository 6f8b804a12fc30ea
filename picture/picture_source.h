// SPDX-License-Identifier: MIT
// How the input picture is read and what colour it is decoded to, the same for
// mosaro's loader and for mosaro-check's look at the header.
#ifndef MOSARO_PICTURE_PICTURE_SOURCE_H
#define MOSARO_PICTURE_PICTURE_SOURCE_H

#include <csetjmp>
#include <cstdio> // FILE and size_t, which jpeglib.h needs

#include <jpeglib.h>

// More scans than this make a picture refused, as a file of thousands of tiny
// progressive scans would otherwise take minutes to decode. A scan can make the
// decoder visit every coefficient of a 4095 x 4095 picture, some 15 ms apiece,
// so 100 scans keep the worst file to about 1.5 s; encoders write 10 or so.
constexpr int max_picture_scans = 100;

// libjpeg's standard error manager with a recovery point: picture_error_exit
// writes libjpeg's message (after picture_refusal_prefix) and jumps back there.
struct picture_error_mgr {
    jpeg_error_mgr manager;
    std::jmp_buf recovery_point;
};

[[noreturn]] void picture_error_exit(j_common_ptr cinfo);

// A progress monitor that refuses a file of more than max_picture_scans
// scans through the error manager's recovery point, which must be a
// picture_error_mgr.
struct scan_limit_mgr {
    jpeg_progress_mgr progress;
    const char *file_name;
};

void attach_scan_limit(j_decompress_ptr cinfo, scan_limit_mgr &limit, const char *file_name);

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
