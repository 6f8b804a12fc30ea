// SPDX-License-Identifier: MIT
// The picture notes: EXIF and ICC blocks built byte by byte here (good ones and
// broken ones), small JPEGs that carry them, and the real files of the corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "check/picture_notes.h"
#include "tests/support/harness.h"

namespace
{

using note_list = std::vector<std::string>;

// Reads a JPEG's header with the notes' markers kept and returns its notes.
// Both sources are fed pictures that libjpeg reads, so its default error
// manager (which ends the process) never acts.
note_list notes_of_header(jpeg_decompress_struct &cinfo)
{
    // libjpeg drops application markers unless told to save them, so this has to precede
    // jpeg_read_header. The saved markers live in memory owned by cinfo, which is why the notes
    // are made before the destroy. Callers hand over a cinfo with its source already set and must
    // not use it afterwards.
    keep_note_markers(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    note_list notes = make_picture_notes(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return notes;
}

note_list notes_of_bytes(const std::string &jpeg)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    // The source points into jpeg without copying it, so the string has to outlive the header
    // reading; here it lives until the caller's expression ends.
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size());
    return notes_of_header(cinfo);
}

note_list notes_of_file(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // Recorded as a failure as well as returning an empty list, since an empty list is the
        // right answer for some files and would let a missing one pass.
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    note_list notes = notes_of_header(cinfo);
    // The file is closed only after notes_of_header is done, because libjpeg reads from it but
    // leaves it open.
    std::fclose(file);
    return notes;
}

struct marker {
    int code; // JPEG_APP0 + n
    std::string payload;
};

// An 8 x 8 JPEG in colour_space (JCS_YCbCr, JCS_CMYK or JCS_YCCK) whose header
// carries markers, in the order given, after the ones libjpeg writes.
std::string make_jpeg(const std::vector<marker> &markers, J_COLOR_SPACE colour_space = JCS_YCbCr)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed. The caller then owns it and releases it with free.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    // Both four-component spaces are fed CMYK samples. For JCS_YCCK libjpeg converts them while
    // compressing, just as it converts RGB input to YCbCr.
    bool four = colour_space == JCS_CMYK || colour_space == JCS_YCCK;
    cinfo.input_components = four ? 4 : 3;
    cinfo.in_color_space = four ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Comes after jpeg_set_defaults, which picks a file colour space from the input one and would
    // undo this choice.
    jpeg_set_colorspace(&cinfo, colour_space);
    // Extra markers can be written only between the start of compression and the first scanline.
    // libjpeg's own header markers are out by then, so these follow them.
    jpeg_start_compress(&cinfo, TRUE);
    for (const marker &m : markers)
        jpeg_write_marker(&cinfo, m.code, reinterpret_cast<const unsigned char *>(m.payload.data()),
                          static_cast<unsigned>(m.payload.size()));
    // One flat row serves all eight scanlines. It has room for four samples a pixel; with three
    // components, just the first 24 of its 32 bytes are used.
    std::vector<unsigned char> row(8 * 4, 128);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size are final only once jpeg_finish_compress has run. The bytes are copied into
    // the string before the buffer is freed.
    std::string jpeg(reinterpret_cast<char *>(buffer), size);
    std::free(buffer);
    return jpeg;
}

// ---- EXIF blocks ----

struct ifd_entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value; // a SHORT sits in the first two bytes, as TIFF stores it
};

void put_16(std::string &bytes, std::size_t offset, std::uint32_t value, bool big_endian)
{
    // Low byte first, then swapped for big-endian: 0x0112 is stored as 12 01 or as 01 12. Bits
    // above the lowest 16 are dropped.
    unsigned char b[2] = {static_cast<unsigned char>(value),
                          static_cast<unsigned char>(value >> 8)};
    if (big_endian)
        std::swap(b[0], b[1]);
    // Writing past the end grows the string with zero bytes, so the builders can append by writing
    // at bytes.size(). Writing inside it changes bytes in place and keeps the length.
    if (bytes.size() < offset + 2)
        bytes.resize(offset + 2);
    bytes[offset] = static_cast<char>(b[0]);
    bytes[offset + 1] = static_cast<char>(b[1]);
}

void put_32(std::string &bytes, std::size_t offset, std::uint32_t value, bool big_endian)
{
    // The halves trade places along with their bytes: 8 becomes 08 00 00 00 in little-endian and
    // 00 00 00 08 in big-endian. In the big-endian case the low half is written first, at offset +
    // 2, and the gap before it is filled by the next line.
    put_16(bytes, offset + (big_endian ? 2 : 0), value & 0xffff, big_endian);
    put_16(bytes, offset + (big_endian ? 0 : 2), value >> 16, big_endian);
}

const std::size_t tiff_start = 6; // after "Exif\0\0"

// An APP1 payload: "Exif\0\0", the TIFF header, then the IFDs one after the
// other from offset 8, each linked to the next and the last to none; tail
// follows them (values that do not fit in an entry).
std::string make_exif(const std::vector<std::vector<ifd_entry>> &ifds, bool big_endian = false,
                      const std::string &tail = "")
{
    // The explicit length keeps the two null bytes, which a plain string literal would lose.
    std::string bytes("Exif\0\0", 6);
    bytes += big_endian ? "MM" : "II";
    put_16(bytes, tiff_start + 2, 42, big_endian);
    // Offsets inside the block count from the TIFF header, not from the start of the payload. IFD0
    // at TIFF offset 8 is therefore at index 14 of bytes.
    put_32(bytes, tiff_start + 4, 8, big_endian);
    for (std::size_t k = 0; k < ifds.size(); k++) {
        std::size_t offset = bytes.size();
        put_16(bytes, offset, static_cast<std::uint32_t>(ifds[k].size()), big_endian);
        for (std::size_t e = 0; e < ifds[k].size(); e++) {
            // An IFD is a 2-byte count, then 12 bytes an entry, then a 4-byte link.
            std::size_t entry = offset + 2 + 12 * e;
            put_16(bytes, entry, ifds[k][e].tag, big_endian);
            put_16(bytes, entry + 2, ifds[k][e].type, big_endian);
            put_32(bytes, entry + 4, ifds[k][e].count, big_endian);
            // A single SHORT fills the first two bytes of the value field in either byte order.
            // Written with put_32 in big-endian, a 6 would land in the last two and read as 0. The
            // two bytes left over become zero when the next entry or the link is written.
            if (ifds[k][e].type == 3 && ifds[k][e].count == 1)
                put_16(bytes, entry + 8, ifds[k][e].value, big_endian);
            else
                put_32(bytes, entry + 8, ifds[k][e].value, big_endian);
        }
        std::size_t link = offset + 2 + 12 * ifds[k].size();
        // The next IFD begins right after this link. With one entry in IFD0 the link is at index
        // 28, so the next IFD is at index 32, stored as 28 + 4 - 6 = 26.
        std::uint32_t next =
            k + 1 < ifds.size() ? static_cast<std::uint32_t>(link + 4 - tiff_start) : 0;
        put_32(bytes, link, next, big_endian);
    }
    return bytes + tail;
}

ifd_entry orientation(std::uint32_t value)
{
    // Tag 0x0112 of type 3 (SHORT) with one value. The value is not checked here, so the tests can
    // also ask for 0 or 9.
    return {0x0112, 3, 1, value};
}

// Takes the block by value, so the caller's original stays intact. With an offset inside the block
// the length is unchanged, and a case then differs from a good block in a single field.
std::string with_32(std::string bytes, std::size_t offset, std::uint32_t value,
                    bool big_endian = false)
{
    put_32(bytes, offset, value, big_endian);
    return bytes;
}

std::string with_bytes(std::string bytes, std::size_t offset, const std::string &replacement)
{
    // Overwrites as many bytes as replacement has, so whatever follows keeps its offset.
    return bytes.replace(offset, replacement.size(), replacement);
}

TEST(picture_notes, exif_orientation_is_read_only_from_a_block_that_holds_together)
{
    const std::string little = make_exif({{orientation(6)}});
    const std::string big = make_exif({{orientation(6)}}, true);
    // Offsets below are of "Exif\0\0" + TIFF: IFD0 at 14, its entry at 16, its link at 28.
    const ifd_entry description_far = {0x010e, 2, 20, 38};
    // The second IFD has no entries. It starts at TIFF offset 26 and its link is at 28, which is
    // where the case of two IFDs pointing to each other writes 8 to close the loop.
    const std::string two_ifds = make_exif({{orientation(6)}, {}});
    // Expected 0 means no usable orientation. Damage anywhere in the block voids it, even when the
    // orientation entry itself is intact. The good one-entry block has 26 bytes from the TIFF
    // header on, so an IFD at offset 25 has no room for its count. With two entries the IFD ends
    // at 38, where description_far looks for its 20 bytes: they are there only when a tail is
    // given. The count 0x40000000 of 8-byte values makes 0x200000000 bytes, which is 0 in 32 bits.
    const struct {
        const char *name;
        std::string payload;
        int expected;
    } cases[] = {
        {"little-endian", little, 6},
        {"big-endian", big, 6},
        {"big-endian 3", make_exif({{orientation(3)}}, true), 3},
        {"orientation 1", make_exif({{orientation(1)}}), 1},
        {"after other tags", make_exif({{{0x010f, 2, 4, 0x00414141}, orientation(8)}}), 8},
        {"a thumbnail IFD after IFD0", two_ifds, 6},
        {"a value stored after the IFD",
         make_exif({{description_far, orientation(5)}}, false, std::string(20, 'a')), 5},
        {"no orientation tag", make_exif({{{0x010f, 2, 4, 0x00414141}}}), 0},
        {"no IFD at all", with_32(little, tiff_start + 4, 0), 0},
        {"orientation 0", make_exif({{orientation(0)}}), 0},
        {"orientation 9", make_exif({{orientation(9)}}), 0},
        {"orientation as a LONG", make_exif({{{0x0112, 4, 1, 6}}}), 0},
        {"orientation with two values", make_exif({{{0x0112, 3, 2, 6}}}), 0},
        {"empty", "", 0},
        {"only the EXIF signature", std::string("Exif\0\0", 6), 0},
        {"TIFF without the EXIF signature", little.substr(tiff_start), 0},
        {"XMP instead of EXIF", "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 0},
        {"byte order IM", with_bytes(little, tiff_start, "IM"), 0},
        {"byte order MI", with_bytes(big, tiff_start, "MI"), 0},
        {"byte order ii", with_bytes(little, tiff_start, "ii"), 0},
        {"TIFF magic 43", with_bytes(little, tiff_start + 2, "+"), 0},
        {"TIFF header cut short", little.substr(0, tiff_start + 6), 0},
        {"truncated IFD: entry cut", little.substr(0, tiff_start + 8 + 2 + 6), 0},
        {"truncated IFD: link missing", little.substr(0, little.size() - 4), 0},
        {"entry count past the end", with_bytes(little, tiff_start + 8, "\x02"), 0},
        {"IFD0 offset past the end", with_32(little, tiff_start + 4, 1000), 0},
        {"IFD0 offset at the last byte", with_32(little, tiff_start + 4, 25), 0},
        {"IFD0 offset that wraps in 32 bits", with_32(little, tiff_start + 4, 0xfffffffe), 0},
        {"IFD link past the end", with_32(little, tiff_start + 22, 4000), 0},
        {"IFD link that wraps in 32 bits", with_32(little, tiff_start + 22, 0xffffffff), 0},
        {"IFD that points to itself", with_32(little, tiff_start + 22, 8), 0},
        {"two IFDs that point to each other", with_32(two_ifds, tiff_start + 28, 8), 0},
        {"a value stored past the end", make_exif({{description_far, orientation(6)}}), 0},
        {"a value offset that wraps in 32 bits",
         make_exif({{{0x010e, 2, 20, 0xfffffff0}, orientation(6)}}), 0},
        {"a count that overflows 32 bits",
         make_exif({{{0x010e, 12, 0x40000000, 8}, orientation(6)}}), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the payload's size, so that AddressSanitizer sees
        // any read beyond it.
        std::vector<unsigned char> payload(c.payload.begin(), c.payload.end());
        EXPECT_EQ(read_exif_orientation(payload.data(), payload.size()), c.expected);
    }
}

TEST(picture_notes, exif_chain_longer_than_any_writer_makes_is_refused)
{
    // Only IFD0 has an entry. The resizes add empty IFDs of 6 bytes, correctly linked by
    // make_exif, so the two blocks differ in nothing but the length of the chain: 16 is accepted
    // and 17 refused.
    std::vector<std::vector<ifd_entry>> ifds(1, {orientation(6)});
    ifds.resize(16);
    std::string sixteen = make_exif(ifds);
    ifds.resize(17);
    std::string seventeen = make_exif(ifds);
    EXPECT_EQ(read_exif_orientation(reinterpret_cast<const unsigned char *>(sixteen.data()),
                                    sixteen.size()),
              6);
    EXPECT_EQ(read_exif_orientation(reinterpret_cast<const unsigned char *>(seventeen.data()),
                                    seventeen.size()),
              0);
}

// ---- ICC profiles ----

std::string big_32(std::uint32_t value)
{
    // ICC numbers are big-endian whatever the machine.
    std::string bytes;
    put_32(bytes, 0, value, true);
    return bytes;
}

// A profile with the given tags (signature, data), each at a 4-byte boundary.
std::string make_profile(const std::vector<std::pair<std::string, std::string>> &tags)
{
    // The header is zero except for the version, the device class, the two colour spaces and the
    // acsp signature. The version stays 2.1 even when a test stores a localized description, so
    // the reader has to go by the type at the start of the tag's data.
    std::string header(128, '\0');
    header.replace(8, 4, std::string("\x02\x10\0\0", 4));
    header.replace(12, 8, "mntrRGB ");
    header.replace(16, 4, "XYZ ");
    header.replace(36, 4, "acsp");
    std::string table = big_32(static_cast<std::uint32_t>(tags.size()));
    std::string data;
    // Tag data follows the 128-byte header, the 4-byte count and 12 bytes a tag, so with one tag
    // it starts at 144.
    std::size_t data_start = 128 + 4 + 12 * tags.size();
    for (const auto &tag : tags) {
        // The table holds the tag's true length, without padding. A description of "Display P3"
        // takes 101 bytes: the table says 101, and the data is then filled up to 104.
        table += tag.first + big_32(static_cast<std::uint32_t>(data_start + data.size())) +
                 big_32(static_cast<std::uint32_t>(tag.second.size()));
        data += tag.second;
        data.resize((data.size() + 3) / 4 * 4, '\0');
    }
    std::string profile = header + table + data;
    // The size field can be filled in only when everything is in place. For the profile above it
    // is 144 + 104 = 248.
    profile.replace(0, 4, big_32(static_cast<std::uint32_t>(profile.size())));
    return profile;
}

// textDescriptionType, with its empty Unicode and ScriptCode parts.
std::string text_description(const std::string &ascii)
{
    // The count includes the closing null byte, so "Display P3" is stored with 11. The trailing
    // zeros are that null byte, the Unicode language and count, the ScriptCode code and count, and
    // the fixed 67-byte ScriptCode field.
    return std::string("desc\0\0\0\0", 8) + big_32(static_cast<std::uint32_t>(ascii.size() + 1)) +
           ascii + std::string(1 + 4 + 4 + 2 + 1 + 67, '\0');
}

std::string utf16_units(const std::vector<std::uint16_t> &units)
{
    std::string bytes;
    // High byte first, with no check of the units, so lone surrogates and embedded nulls can be
    // put in on purpose.
    for (std::uint16_t unit : units) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xff);
    }
    return bytes;
}

std::string utf16(const std::string &ascii)
{
    // Each char becomes one unit, which is right for ASCII only; other characters go through
    // utf16_units.
    return utf16_units(std::vector<std::uint16_t>(ascii.begin(), ascii.end()));
}

// multiLocalizedUnicodeType with records of (language and country, UTF-16BE).
std::string localized_description(const std::vector<std::pair<std::string, std::string>> &records)
{
    // The type signature and its reserved bytes are followed by the record count and the size of
    // one record, 12.
    std::string head = std::string("mluc\0\0\0\0", 8) +
                       big_32(static_cast<std::uint32_t>(records.size())) + big_32(12);
    std::string strings;
    // String offsets count from the start of the tag's data. With four records the strings begin
    // at 16 + 48 = 64; a first string "Profil" takes 12 bytes, so the second is at 76.
    std::size_t strings_start = 16 + 12 * records.size();
    for (const auto &record : records) {
        head += record.first + big_32(static_cast<std::uint32_t>(record.second.size())) +
                big_32(static_cast<std::uint32_t>(strings_start + strings.size()));
        strings += record.second;
    }
    return head + strings;
}

// A profile's tag table starts at 128 with the count; entry k at 132 + 12 k.
std::string with_big_32(std::string bytes, std::size_t offset, std::uint32_t value)
{
    // The length stays the same, so only the chosen field contradicts the rest of the profile.
    return bytes.replace(offset, 4, big_32(value));
}

struct description_result {
    bool ok;
    std::string description;
};

description_result describe(const std::string &profile)
{
    std::vector<unsigned char> bytes(profile.begin(), profile.end());
    description_result result;
    result.ok = read_icc_description(bytes.data(), bytes.size(), result.description);
    return result;
}

TEST(picture_notes, icc_description_of_either_version_folded_to_ascii)
{
    // The one tag of display has its offset at 136 and its length at 140. Its data starts at 144,
    // with the ASCII count at 144 + 8; the broken cases below overwrite these fields.
    const std::string display = make_profile({{"desc", text_description("Display P3")}});
    // 82 characters long, two more than the 80 that are kept before the dots.
    const std::string cut = "a description that goes on and on, well past what fits in one "
                            "short line of a note";
    // A profile that holds together but has no readable description gives true with an empty text;
    // broken structure gives false. American English wins over other English, and that over the
    // first record. The text is folded to ASCII: runs of white space become one space, the ends
    // are trimmed, and what has no ASCII form becomes a question mark, one for a whole surrogate
    // pair. The wrapping cases pass a careless 32-bit sum: 0xfffffff0 + 101 comes out as 85, well
    // inside the profile.
    const struct {
        const char *name;
        std::string profile;
        description_result expected;
    } cases[] = {
        {"version 2 text", display, {true, "Display P3"}},
        {"after other tags",
         make_profile(
             {{"wtpt", "XYZ 123456789012"}, {"desc", text_description("Adobe RGB (1998)")}}),
         {true, "Adobe RGB (1998)"}},
        {"version 2 with spaces and a tab",
         make_profile({{"desc", text_description("  wide\tgamut ")}}),
         {true, "wide gamut"}},
        {"version 2 with bytes beyond ASCII, read as Latin-1",
         make_profile({{"desc", text_description("caf\xe9 \x80")}}),
         {true, "cafe ?"}},
        {"version 2 with its other parts cut off",
         make_profile({{"desc", text_description("TIFF RGB").substr(0, 21)}}),
         {true, "TIFF RGB"}},
        {"version 4, American English among others",
         make_profile({{"desc", localized_description({{"frFR", utf16("Profil")},
                                                       {"enGB", utf16("British")},
                                                       {"enUS", utf16("Display P3")},
                                                       {"deDE", utf16("Profil")}})}}),
         {true, "Display P3"}},
        {"version 4, other English first",
         make_profile({{"desc", localized_description(
                                    {{"deDE", utf16("Profil")}, {"enGB", utf16("British")}})}}),
         {true, "British"}},
        {"version 4, no English: the first",
         make_profile({{"desc", localized_description(
                                    {{"frFR", utf16_units({'P', 'r', 'o', 'f', 'i', 'l', ' ', 'g',
                                                           0xe9, 'n', 0xe9, 'r', 'i', 'q', 'u', 'e',
                                                           ' ', 0xc6, 0x153})},
                                     {"deDE", utf16("Profil")}})}}),
         {true, "Profil generique AE?"}},
        {"version 4, a character beyond the BMP",
         make_profile(
             {{"desc", localized_description(
                           {{"enUS", utf16_units({'s', 'R', 'G', 'B', ' ', 0xd83c, 0xdf08})}})}}),
         {true, "sRGB ?"}},
        {"version 4, a lone surrogate and a NUL",
         make_profile({{"desc", localized_description(
                                    {{"enUS", utf16_units({'a', 0xdc00, 'b', 0, 'c'})}})}}),
         {true, "a?b"}},
        {"version 4, odd byte count",
         make_profile({{"desc", localized_description({{"enUS", utf16("abc").substr(0, 5)}})}}),
         {true, "ab"}},
        {"version 4, no records", make_profile({{"desc", localized_description({})}}), {true, ""}},
        {"a long description is cut",
         make_profile({{"desc", text_description(cut)}}),
         {true, cut.substr(0, 80) + "..."}},
        {"no description tag", make_profile({{"wtpt", "XYZ 123456789012"}}), {true, ""}},
        {"a description of another type",
         make_profile({{"desc", std::string("text\0\0\0\0Display P3", 18)}}),
         {true, ""}},
        {"an empty description", make_profile({{"desc", text_description("")}}), {true, ""}},
        {"no acsp signature", with_bytes(display, 36, "ACSP"), {false, ""}},
        {"shorter than a header", display.substr(0, 131), {false, ""}},
        {"size field beyond the bytes", with_big_32(display, 0, display.size() + 1), {false, ""}},
        {"size field below a header", with_big_32(display, 0, 100), {false, ""}},
        {"tag count past the end", with_big_32(display, 128, 1000), {false, ""}},
        {"tag count that overflows 32 bits", with_big_32(display, 128, 0x20000000), {false, ""}},
        {"tag offset past the end", with_big_32(display, 136, 5000), {false, ""}},
        {"tag offset that wraps in 32 bits", with_big_32(display, 136, 0xfffffff0), {false, ""}},
        {"tag length past the end", with_big_32(display, 140, 5000), {false, ""}},
        {"description tag shorter than its type", with_big_32(display, 140, 8), {false, ""}},
        {"ASCII count past the tag", with_big_32(display, 144 + 8, 1000), {false, ""}},
        {"ASCII count that wraps in 32 bits",
         with_big_32(display, 144 + 8, 0xfffffffc),
         {false, ""}},
        {"version 4, record count past the tag",
         with_big_32(make_profile({{"desc", localized_description({{"enUS", utf16("x")}})}}),
                     144 + 8, 1000),
         {false, ""}},
        {"version 4, record size below 12",
         with_big_32(make_profile({{"desc", localized_description({{"enUS", utf16("x")}})}}),
                     144 + 12, 4),
         {false, ""}},
        {"version 4, string past the tag",
         with_big_32(make_profile({{"desc", localized_description({{"enUS", utf16("x")}})}}),
                     144 + 16 + 8, 1000),
         {false, ""}},
        {"version 4, string offset that wraps in 32 bits",
         with_big_32(make_profile({{"desc", localized_description({{"enUS", utf16("x")}})}}),
                     144 + 16 + 8, 0xffffffff),
         {false, ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        description_result result = describe(c.profile);
        EXPECT_EQ(result.ok, c.expected.ok);
        // Compared for the refused profiles too, so a failure must leave the description empty.
        EXPECT_EQ(result.description, c.expected.description);
    }
}

// The APP2 payload of chunk number of count.
std::string icc_chunk(int number, int count, const std::string &part)
{
    // The signature counts 12 bytes with its null byte. Number and count take one byte each,
    // numbered from 1, so a profile can have at most 255 chunks.
    return std::string("ICC_PROFILE\0", 12) + static_cast<char>(number) + static_cast<char>(count) +
           part;
}

TEST(picture_notes, icc_chunks_join_by_sequence_number_or_not_at_all)
{
    const std::string a = "first part ", b = "second part ", c = "third part";
    // The order of the markers does not matter, but the numbers must run from 1 to the count
    // without a gap or a repeat, and the counts must agree. Payloads without the full 12-byte
    // signature are passed over, as is "ICC_PROFILE" without its null byte. One that has the
    // signature but ends before the count byte makes the whole profile fail, even next to a
    // complete chunk.
    const struct {
        const char *name;
        std::vector<std::string> payloads;
        bool ok;
        std::string profile;
    } cases[] = {
        {"one chunk", {icc_chunk(1, 1, a)}, true, a},
        {"three in order",
         {icc_chunk(1, 3, a), icc_chunk(2, 3, b), icc_chunk(3, 3, c)},
         true,
         a + b + c},
        {"three out of order",
         {icc_chunk(3, 3, c), icc_chunk(1, 3, a), icc_chunk(2, 3, b)},
         true,
         a + b + c},
        {"other APP2 payloads between",
         {"FPXR\0\0", icc_chunk(2, 2, b), "ICC_PROFILE", icc_chunk(1, 2, a)},
         true,
         a + b},
        {"an empty chunk", {icc_chunk(1, 2, a), icc_chunk(2, 2, "")}, true, a},
        {"no chunk", {"FPXR\0\0"}, false, ""},
        {"nothing", {}, false, ""},
        {"a chunk missing", {icc_chunk(1, 3, a), icc_chunk(3, 3, c)}, false, ""},
        {"the last chunk missing", {icc_chunk(1, 3, a), icc_chunk(2, 3, b)}, false, ""},
        {"a chunk twice", {icc_chunk(1, 2, a), icc_chunk(1, 2, a), icc_chunk(2, 2, b)}, false, ""},
        {"counts that disagree",
         {icc_chunk(1, 2, a), icc_chunk(2, 3, b), icc_chunk(3, 3, c)},
         false,
         ""},
        {"sequence number 0", {icc_chunk(0, 1, a), icc_chunk(1, 1, a)}, false, ""},
        {"sequence number beyond the count", {icc_chunk(1, 1, a), icc_chunk(2, 1, b)}, false, ""},
        {"count 0", {icc_chunk(0, 0, a)}, false, ""},
        {"chunk head cut short",
         {icc_chunk(1, 1, a), std::string("ICC_PROFILE\0\x01", 13)},
         false,
         ""},
    };
    for (const auto &test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // The payloads hold pointers into these copies, so the copies have to live until the
        // profile is assembled. Each is exactly as long as its payload.
        std::vector<std::vector<unsigned char>> copies;
        for (const std::string &payload : test_case.payloads)
            copies.emplace_back(payload.begin(), payload.end());
        std::vector<marker_payload> payloads;
        for (const auto &copy : copies)
            payloads.push_back({copy.data(), copy.size()});
        // Starts with a stray byte, so the check below fails if the profile is appended to the old
        // contents, or if a refusal leaves them in place.
        std::vector<unsigned char> profile{'x'};
        EXPECT_EQ(assemble_icc_profile(payloads, profile), test_case.ok);
        EXPECT_EQ(std::string(profile.begin(), profile.end()), test_case.profile);
    }
}

// ---- Notes of whole pictures ----

// APP1 and APP2 markers of a profile in count chunks.
std::vector<marker> profile_markers(const std::string &profile, int count)
{
    std::vector<marker> markers;
    // Rounded up so that count chunks cover everything: 248 bytes in 3 chunks give parts of 83, 83
    // and 82. substr shortens the last one by itself.
    std::size_t part = (profile.size() + count - 1) / count;
    for (int k = 0; k < count; k++)
        markers.push_back({JPEG_APP0 + 2, icc_chunk(k + 1, count, profile.substr(k * part, part))});
    return markers;
}

// These texts follow the profile's name in a note. Notes are compared whole, so a change of
// wording in the program has to be made here as well.
const char *const shifting_profile =
    ": browsers colour-manage this picture, but the slices carry no profile and are shown as "
    "sRGB: colours will shift";
// Expected when the description names sRGB; the other profiles used here, including the one
// without a description, get shifting_profile.
const char *const srgb_profile =
    ": browsers colour-manage this picture, but the slices carry no profile and are shown as "
    "sRGB, which this profile describes: nothing visible should change";
// Follows the name of the colour space, CMYK or YCCK.
const char *const converted = " picture: mosaro converts it to red, green and blue by a plain "
                              "formula without colour management: colours are approximate";

std::string exif_note(int value, const char *shown_as)
{
    return "EXIF orientation " + std::to_string(value) + ": viewers show this picture " + shown_as +
           "; the page will show it as stored";
}

TEST(picture_notes, every_orientation_but_the_upright_one_has_its_note)
{
    // Orientation 1 is already upright and gives no note. The text for 6 is spelled out in full
    // instead of going through exif_note, so the helper's wording is checked against it too.
    const struct {
        int value;
        note_list notes;
    } cases[] = {
        {1, {}},
        {2, {exif_note(2, "mirrored left to right")}},
        {3, {exif_note(3, "turned 180°")}},
        {4, {exif_note(4, "mirrored top to bottom")}},
        {5, {exif_note(5, "turned 90° clockwise, then mirrored left to right")}},
        {6,
         {"EXIF orientation 6: viewers show this picture turned 90° clockwise; the page will "
          "show it as stored"}},
        {7, {exif_note(7, "turned 90° counterclockwise, then mirrored left to right")}},
        {8, {exif_note(8, "turned 90° counterclockwise")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The block is big-endian here, while the pictures of the next test carry little-endian
        // ones, so both byte orders go through a whole JPEG.
        std::string jpeg = make_jpeg({{JPEG_APP0 + 1, make_exif({{orientation(c.value)}}, true)}});
        EXPECT_EQ(notes_of_bytes(jpeg), c.notes);
    }
}

TEST(picture_notes, pictures_made_here_get_their_notes_in_order)
{
    const std::string named = make_profile({{"desc", text_description("Display P3")}});
    const std::string srgb =
        make_profile({{"desc", localized_description({{"enUS", utf16("sRGB IEC61966-2.1")}})}});
    // A sound profile without a desc tag. It still gets a note, with "(no description)" in place
    // of the name, whereas a malformed profile gets none.
    const std::string nameless = make_profile({{"wtpt", "XYZ 123456789012"}});
    // The first APP1 is not EXIF, so the reader has to pass it over to find the orientation in the
    // second. The three profile chunks are added behind them.
    std::vector<marker> all = {{JPEG_APP0 + 1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"},
                               {JPEG_APP0 + 1, make_exif({{orientation(6)}})}};
    for (const marker &m : profile_markers(named, 3))
        all.push_back(m);
    std::vector<marker> missing_chunk = profile_markers(named, 3);
    // Removes chunk 2 of 3. The chunks that remain still state a count of 3, so the gap can be
    // noticed.
    missing_chunk.erase(missing_chunk.begin() + 1);
    const std::string orientation_6 = exif_note(6, "turned 90° clockwise");
    const std::string good_exif = make_exif({{orientation(6)}});

    // Notes come in a fixed order: orientation, profile, colour conversion. Broken metadata yields
    // no note and no error, since the picture itself still decodes. good_exif has 32 bytes, so
    // cutting 6 removes the link and the end of the only entry. Its link is at TIFF offset 22, and
    // writing 8 there points the IFD at itself. In the last case the first block says 1, so the 6
    // in the second must not show.
    const struct {
        const char *name;
        std::string jpeg;
        note_list notes;
    } cases[] = {
        {"no markers", make_jpeg({}), {}},
        {"all three, in their order",
         make_jpeg(all, JCS_CMYK),
         {orientation_6, std::string("colour profile \"Display P3\"") + shifting_profile,
          std::string("CMYK") + converted}},
        {"a profile in one chunk",
         make_jpeg(profile_markers(named, 1)),
         {std::string("colour profile \"Display P3\"") + shifting_profile}},
        {"an sRGB profile",
         make_jpeg(profile_markers(srgb, 2)),
         {std::string("colour profile \"sRGB IEC61966-2.1\"") + srgb_profile}},
        {"a profile without description",
         make_jpeg(profile_markers(nameless, 1)),
         {std::string("an embedded colour profile (no description)") + shifting_profile}},
        {"YCCK", make_jpeg({}, JCS_YCCK), {std::string("YCCK") + converted}},
        {"a chunk missing", make_jpeg(missing_chunk), {}},
        {"a malformed profile", make_jpeg(profile_markers(with_bytes(named, 36, "ACSP"), 1)), {}},
        {"a truncated IFD",
         make_jpeg({{JPEG_APP0 + 1, good_exif.substr(0, good_exif.size() - 6)}}),
         {}},
        {"an IFD that points to itself",
         make_jpeg({{JPEG_APP0 + 1, with_32(good_exif, tiff_start + 22, 8)}}),
         {}},
        {"IFD0 past the end",
         make_jpeg({{JPEG_APP0 + 1, with_32(good_exif, tiff_start + 4, 99)}}),
         {}},
        {"byte order XX",
         make_jpeg({{JPEG_APP0 + 1, with_bytes(good_exif, tiff_start, "XX")}}),
         {}},
        {"only the first EXIF block counts",
         make_jpeg({{JPEG_APP0 + 1, make_exif({{orientation(1)}})}, {JPEG_APP0 + 1, good_exif}}),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notes_of_bytes(c.jpeg), c.notes);
    }
}

TEST(picture_notes, real_files_get_their_notes)
{
    // Without the corpus the test counts as skipped, not as passed. A folder that exists but lacks
    // one of the files is a failure, reported by notes_of_file.
    if (corpus_dir().empty())
        GTEST_SKIP() << "no corpus folder: looked for " << MOSARO_CORPUS_DIR
                     << " and /work/shared/corpus";
    // The files with an empty list matter as much as the others: they show that ordinary pictures
    // do not pick up notes they should not have.
    const struct {
        const char *file;
        note_list notes;
    } cases[] = {
        {"hopper_orientation_6.jpg",
         {"EXIF orientation 6: viewers show this picture turned 90° clockwise; the page will "
          "show it as stored"}},
        {"orientation_rectangle.jpg", {exif_note(8, "turned 90° counterclockwise")}},
        {"icc_profile_big.jpg", {std::string("colour profile \"TIFF RGB\"") + shifting_profile}},
        {"rgb.jpg", {std::string("colour profile \"sRGB IEC61966-2.1\"") + srgb_profile}},
        {"pil_sample_rgb.jpg",
         {std::string("colour profile \"sRGB IEC61966-2.1\"") + srgb_profile}},
        {"pil_sample_cmyk.jpg", {std::string("YCCK") + converted}},
        {"testorig.jpg", {}},
        {"flower.jpg", {}},
        {"exif_gps_typeerror.jpg", {}},
        {"jfif_unit_cm.jpg", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // A mismatch does not end the loop, so one run reports every file that differs.
        EXPECT_EQ(notes_of_file(corpus_dir() + "/" + c.file), c.notes);
    }
}

} // namespace
