// SPDX-License-Identifier: MIT
// Notes on what a page of slices shows differently from the picture itself:
// an EXIF orientation that viewers apply, an embedded colour profile that
// browsers apply, and CMYK or YCCK colour that mosaro converts by formula.
// The slices carry none of these, so an author hears of them before publishing.
//
// The parsers read untrusted bytes: every one of them returns "nothing" for a
// block it cannot make sense of, and reads no byte outside the block it is given.
#ifndef MOSARO_CHECK_PICTURE_NOTES_H
#define MOSARO_CHECK_PICTURE_NOTES_H

#include <cstddef>
#include <cstdio> // FILE and size_t, which jpeglib.h needs
#include <string>
#include <vector>

#include <jpeglib.h>

// Before jpeg_read_header: keeps the APP1 and APP2 markers that the notes read
// (jpeg_save_markers), whole.
void keep_note_markers(j_decompress_ptr cinfo);

// After jpeg_read_header: one text per note, without a line feed and without a
// "note: " prefix, in a fixed order (orientation, colour profile, CMYK/YCCK).
// A picture with none of them gets an empty list.
std::vector<std::string> make_picture_notes(j_decompress_ptr cinfo);

// The orientation tag (1 to 8) of IFD0 in an APP1 payload that starts with
// "Exif\0\0"; 0 when the payload is no EXIF block, has no orientation tag, or
// is malformed anywhere in its chain of IFDs.
int read_exif_orientation(const unsigned char *data, std::size_t size);

// The bytes of one saved marker, after its length field.
struct marker_payload {
    const unsigned char *data;
    std::size_t size;
};

// Joins the "ICC_PROFILE" chunks among APP2 payloads, given in file order, by
// their sequence numbers; other APP2 payloads are passed over. Returns false,
// with profile empty, when there is no chunk or when the chunks do not make one
// profile: a sequence number missing, repeated, 0 or beyond the count, or
// chunks that disagree on the count.
bool assemble_icc_profile(const std::vector<marker_payload> &app2_payloads,
                          std::vector<unsigned char> &profile);

// Reads the description tag ('desc') of an ICC profile, of either the version 2
// type (textDescriptionType) or the version 4 one (multiLocalizedUnicodeType,
// English preferred), folded to printable ASCII. Returns false when the profile
// is malformed; true with description "" when it has no usable description.
bool read_icc_description(const unsigned char *profile, std::size_t size, std::string &description);

#endif
