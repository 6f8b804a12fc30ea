// SPDX-License-Identifier: MIT
// The picture notes: EXIF orientation, embedded colour profile, CMYK and YCCK.
// Every offset read from a block is checked against the block's size in
// 64-bit arithmetic before a byte is read at it; a block that does not hold
// together gives no note rather than a guess.
#include "check/picture_notes.h"

#include <cstdint>
#include <cstring>

// EXIF as the first APP1 payload that starts with these six bytes: a TIFF
// header, then IFD0, whose next-IFD links lead to IFD1 (the thumbnail) and on.
static const unsigned char exif_signature[6] = {'E', 'x', 'i', 'f', 0, 0};
static const unsigned char icc_signature[12] = {'I', 'C', 'C', '_', 'P', 'R',
                                                'O', 'F', 'I', 'L', 'E', 0};
constexpr std::size_t icc_chunk_head = 14; // signature, sequence number, count

// A real chain has two IFDs, three or four with odd writers; a longer one is
// taken for a malformed block, which also bounds the work on hostile input.
constexpr int max_ifds = 16;
constexpr std::uint16_t orientation_tag = 0x0112;
constexpr std::uint16_t tiff_short = 3;
// Longer descriptions are cut; a note is one line for a person to read.
constexpr std::size_t max_description_length = 80;

struct tiff_block {
    const unsigned char *data;
    std::size_t size;
    bool big_endian;
};

// The caller has checked that offset + 2 (or + 4) lies within the block.
static std::uint32_t read_tiff_16(const tiff_block &block, std::uint64_t offset)
{
    const unsigned char *p = block.data + offset;
    return block.big_endian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0];
}

static std::uint32_t read_tiff_32(const tiff_block &block, std::uint64_t offset)
{
    const unsigned char *p = block.data + offset;
    if (block.big_endian)
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
               p[3];
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Bytes of one value of a TIFF field type; 0 for a type TIFF does not define.
static std::uint64_t tiff_type_size(std::uint32_t type)
{
    static const unsigned char sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < sizeof sizes ? sizes[type] : 0;
}

// Checks that every entry of the IFD at offset whose values lie outside the
// entry points to bytes inside the block, and picks out the orientation tag:
// orientation becomes its value, or 0 when it is absent or not one SHORT.
static bool read_first_ifd(const tiff_block &block, std::uint64_t offset, int &orientation)
{
    std::uint32_t entry_count = read_tiff_16(block, offset);
    orientation = 0;
    bool seen = false;
    for (std::uint32_t k = 0; k < entry_count; k++) {
        std::uint64_t entry = offset + 2 + 12 * std::uint64_t{k};
        std::uint32_t tag = read_tiff_16(block, entry);
        std::uint32_t type = read_tiff_16(block, entry + 2);
        std::uint64_t count = read_tiff_32(block, entry + 4);
        std::uint64_t length = count * tiff_type_size(type);
        if (length > 4 && std::uint64_t{read_tiff_32(block, entry + 8)} + length > block.size)
            return false;
        if (tag == orientation_tag && !seen) {
            seen = true;
            if (type == tiff_short && count == 1)
                orientation = static_cast<int>(read_tiff_16(block, entry + 8));
        }
    }
    return true;
}

// Walks the payload's chain of IFDs: each must fit in the block with its
// entries and its link, and no IFD may come round twice. IFD0's entries are
// checked too, as the orientation is read from there.
int read_exif_orientation(const unsigned char *data, std::size_t size)
{
    if (size < sizeof exif_signature + 8 ||
        std::memcmp(data, exif_signature, sizeof exif_signature) != 0)
        return 0;
    tiff_block block{data + sizeof exif_signature, size - sizeof exif_signature, false};
    if (block.data[0] == 'M' && block.data[1] == 'M')
        block.big_endian = true;
    else if (block.data[0] != 'I' || block.data[1] != 'I')
        return 0;
    if (read_tiff_16(block, 2) != 42)
        return 0;

    int orientation = 0;
    std::uint64_t visited[max_ifds];
    int ifd_count = 0;
    std::uint64_t offset = read_tiff_32(block, 4);
    while (offset != 0) {
        if (ifd_count == max_ifds)
            return 0;
        for (int k = 0; k < ifd_count; k++) {
            if (visited[k] == offset)
                return 0;
        }
        visited[ifd_count++] = offset;
        if (offset + 2 > block.size)
            return 0;
        std::uint64_t link = offset + 2 + 12 * std::uint64_t{read_tiff_16(block, offset)};
        if (link + 4 > block.size)
            return 0;
        if (ifd_count == 1 && !read_first_ifd(block, offset, orientation))
            return 0;
        offset = read_tiff_32(block, link);
    }
    return orientation >= 1 && orientation <= 8 ? orientation : 0;
}

bool assemble_icc_profile(const std::vector<marker_payload> &app2_payloads,
                          std::vector<unsigned char> &profile)
{
    profile.clear();
    const marker_payload *chunks[256] = {};
    unsigned chunk_count = 0;
    for (const marker_payload &payload : app2_payloads) {
        if (payload.size < sizeof icc_signature ||
            std::memcmp(payload.data, icc_signature, sizeof icc_signature) != 0)
            continue;
        if (payload.size < icc_chunk_head)
            return false;
        unsigned number = payload.data[12];
        unsigned count = payload.data[13];
        if (count == 0 || number == 0 || number > count)
            return false;
        if (chunk_count != 0 && count != chunk_count)
            return false;
        chunk_count = count;
        if (chunks[number])
            return false;
        chunks[number] = &payload;
    }
    if (chunk_count == 0)
        return false;

    std::size_t total = 0;
    for (unsigned number = 1; number <= chunk_count; number++) {
        if (!chunks[number])
            return false;
        total += chunks[number]->size - icc_chunk_head;
    }
    profile.reserve(total);
    for (unsigned number = 1; number <= chunk_count; number++)
        profile.insert(profile.end(), chunks[number]->data + icc_chunk_head,
                       chunks[number]->data + chunks[number]->size);
    return true;
}

// The caller has checked that offset + 4 lies within the profile.
static std::uint32_t read_icc_32(const unsigned char *profile, std::uint64_t offset)
{
    const unsigned char *p = profile + offset;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Adds one character of a description as printable ASCII: control characters
// become spaces, accented Latin letters their base letters, the rest '?'.
static void append_folded(std::string &text, std::uint32_t code)
{
    static const char *const latin[64] = {
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
        "D", "N", "O", "O", "O", "O", "O",  "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
        "d", "n", "o", "o", "o", "o", "o",  "/", "o", "u", "u", "u", "u", "y", "th", "y"};
    if (code < 0x20 || code == 0x7f || code == 0xa0)
        text += ' ';
    else if (code < 0x7f)
        text += static_cast<char>(code);
    else if (code >= 0xc0 && code <= 0xff)
        text += latin[code - 0xc0];
    else
        text += '?';
}

// Trims spaces at both ends and cuts an overlong description.
static std::string tidy_description(const std::string &text)
{
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    std::string tidy = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (tidy.size() > max_description_length)
        tidy = tidy.substr(0, max_description_length) + "...";
    return tidy;
}

// textDescriptionType: a count of ASCII bytes with its terminating NUL, then
// the bytes; writers that put other bytes there mostly mean Latin-1. The
// Unicode and ScriptCode parts after them are not read (writers often leave
// them short).
static bool read_text_description(const unsigned char *tag, std::uint64_t length,
                                  std::string &description)
{
    std::uint64_t count = read_icc_32(tag, 8);
    if (12 + count > length)
        return false;
    std::string text;
    for (std::uint64_t k = 0; k < count && tag[12 + k] != 0; k++)
        append_folded(text, tag[12 + k]);
    description = tidy_description(text);
    return true;
}

// multiLocalizedUnicodeType: records of language, country, length and offset
// (from the tag's start) of a UTF-16BE string. English, best American, first.
static bool read_localized_description(const unsigned char *tag, std::uint64_t length,
                                       std::string &description)
{
    if (length < 16)
        return false;
    std::uint64_t record_count = read_icc_32(tag, 8);
    std::uint64_t record_size = read_icc_32(tag, 12);
    if (record_size < 12 || 16 + record_count * record_size > length)
        return false;
    if (record_count == 0)
        return true;
    std::uint64_t chosen = 16;
    int chosen_rank = 0;
    for (std::uint64_t k = 0; k < record_count; k++) {
        std::uint64_t record = 16 + k * record_size;
        bool english = tag[record] == 'e' && tag[record + 1] == 'n';
        bool american = tag[record + 2] == 'U' && tag[record + 3] == 'S';
        int rank = english ? (american ? 2 : 1) : 0;
        if (rank > chosen_rank) {
            chosen = record;
            chosen_rank = rank;
        }
    }
    std::uint64_t string_length = read_icc_32(tag, chosen + 4);
    std::uint64_t string_offset = read_icc_32(tag, chosen + 8);
    if (string_offset + string_length > length)
        return false;
    const unsigned char *units = tag + string_offset;
    std::string text;
    for (std::uint64_t k = 0; k + 1 < string_length; k += 2) {
        std::uint32_t unit = std::uint32_t{units[k]} << 8 | units[k + 1];
        if (unit == 0)
            break;
        // A surrogate pair stands for one character beyond Latin, so one '?'.
        if (unit >= 0xd800 && unit <= 0xdbff && k + 3 < string_length) {
            std::uint32_t next = std::uint32_t{units[k + 2]} << 8 | units[k + 3];
            if (next >= 0xdc00 && next <= 0xdfff)
                k += 2;
        }
        append_folded(text, unit);
    }
    description = tidy_description(text);
    return true;
}

// The header's size field bounds the profile (chunks may carry padding after
// it); the header must carry the 'acsp' signature, and every tag of the tag
// table must lie inside the profile.
bool read_icc_description(const unsigned char *profile, std::size_t size, std::string &description)
{
    description.clear();
    if (size < 132)
        return false;
    std::uint64_t declared = read_icc_32(profile, 0);
    if (declared < 132 || declared > size || std::memcmp(profile + 36, "acsp", 4) != 0)
        return false;
    std::uint64_t tag_count = read_icc_32(profile, 128);
    if (132 + 12 * tag_count > declared)
        return false;

    std::uint64_t desc_offset = 0;
    std::uint64_t desc_length = 0;
    bool found = false;
    for (std::uint64_t k = 0; k < tag_count; k++) {
        std::uint64_t entry = 132 + 12 * k;
        std::uint64_t offset = read_icc_32(profile, entry + 4);
        std::uint64_t length = read_icc_32(profile, entry + 8);
        if (offset + length > declared)
            return false;
        if (!found && std::memcmp(profile + entry, "desc", 4) == 0) {
            found = true;
            desc_offset = offset;
            desc_length = length;
        }
    }
    if (!found)
        return true;
    if (desc_length < 12)
        return false;
    const unsigned char *tag = profile + desc_offset;
    if (std::memcmp(tag, "desc", 4) == 0)
        return read_text_description(tag, desc_length, description);
    if (std::memcmp(tag, "mluc", 4) == 0)
        return read_localized_description(tag, desc_length, description);
    return true;
}

void keep_note_markers(j_decompress_ptr cinfo)
{
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xffff);
}

static std::string make_orientation_note(int orientation)
{
    static const char *const shown_as[9] = {
        "",
        "",
        "mirrored left to right",
        "turned 180°",
        "mirrored top to bottom",
        "turned 90° clockwise, then mirrored left to right",
        "turned 90° clockwise",
        "turned 90° counterclockwise, then mirrored left to right",
        "turned 90° counterclockwise"};
    return "EXIF orientation " + std::to_string(orientation) + ": viewers show this picture " +
           shown_as[orientation] + "; the page will show it as stored";
}

static bool names_srgb(const std::string &description)
{
    std::string lower = description;
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower.find("srgb") != std::string::npos;
}

static std::string make_profile_note(const std::string &description)
{
    const char *managed = ": browsers colour-manage this picture, but the slices carry no "
                          "profile and are shown as sRGB";
    if (description.empty())
        return std::string("an embedded colour profile (no description)") + managed +
               ": colours will shift";
    std::string note = "colour profile \"" + description + "\"" + managed;
    if (names_srgb(description))
        return note + ", which this profile describes: nothing visible should change";
    return note + ": colours will shift";
}

// Reads the markers that keep_note_markers kept. Only the first EXIF block
// counts, as for viewers. A marker cut short by a smaller saving limit is taken
// for a malformed one.
std::vector<std::string> make_picture_notes(j_decompress_ptr cinfo)
{
    std::vector<std::string> notes;
    int orientation = 0;
    bool exif_seen = false;
    bool chunk_cut_short = false;
    std::vector<marker_payload> app2_payloads;
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
        bool whole = marker->data_length == marker->original_length;
        if (marker->marker == JPEG_APP0 + 1 && !exif_seen &&
            marker->data_length >= sizeof exif_signature &&
            std::memcmp(marker->data, exif_signature, sizeof exif_signature) == 0) {
            exif_seen = true;
            if (whole)
                orientation = read_exif_orientation(marker->data, marker->data_length);
        }
        if (marker->marker == JPEG_APP0 + 2) {
            app2_payloads.push_back({marker->data, marker->data_length});
            chunk_cut_short = chunk_cut_short || !whole;
        }
    }
    if (orientation > 1)
        notes.push_back(make_orientation_note(orientation));

    std::vector<unsigned char> profile;
    std::string description;
    if (!chunk_cut_short && assemble_icc_profile(app2_payloads, profile) &&
        read_icc_description(profile.data(), profile.size(), description))
        notes.push_back(make_profile_note(description));

    const char *converted = " picture: mosaro converts it to red, green and blue by a plain "
                            "formula without colour management: colours are approximate";
    if (cinfo->jpeg_color_space == JCS_CMYK)
        notes.push_back(std::string("CMYK") + converted);
    else if (cinfo->jpeg_color_space == JCS_YCCK)
        notes.push_back(std::string("YCCK") + converted);
    return notes;
}
