// SPDX-License-Identifier: MIT
// Decodes the input JPEG into source_picture.
#ifndef MOSARO_PICTURE_SOURCE_LOADER_H
#define MOSARO_PICTURE_SOURCE_LOADER_H

// More scans than this make a picture refused, as a file of thousands of tiny
// progressive scans would otherwise take minutes to decode. A scan can make the
// decoder visit every coefficient of a 4095 x 4095 picture, some 15 ms apiece,
// so 100 scans keep the worst file to about 1.5 s; encoders write 10 or so.
constexpr int max_picture_scans = 100;

// Decodes the whole picture into source_picture as red, green and blue, 3 bytes
// a pixel, whatever the file's colour space. Ends the run with exit_no_input
// when the file cannot be opened or read, exit_bad_picture after libjpeg's
// message when it cannot be decoded, and exit_usage when it is too large or
// memory runs out.
void load_source_picture(const char *file_name);

#endif
