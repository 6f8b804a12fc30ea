// SPDX-License-Identifier: MIT
#include "output/display_text.h"

#include <vector>

// Turns arbitrary bytes into printable text by walking the string one UTF-8 character at a time.
// The decoder gives a length that drives the walk, and the code point picks the escape. The
// resulting pieces are either all joined or added until a byte limit is reached, so both forms
// escape alike. The decoder needs i below text.size(), and its code_point means something only
// when the result is not 0.
std::size_t measure_utf8_character(const std::string &text, std::size_t i,
                                   unsigned long &code_point)
{
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    unsigned long smallest;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; k++) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // The smallest value catches overlong forms: E0 80 80 decodes to 0, below 0x800. The upper
    // limit catches F4 90 80 80, which gives 0x110000.
    bool valid = code_point >= smallest && code_point <= 0x10FFFF &&
                 !(code_point >= 0xD800 && code_point <= 0xDFFF);
    return valid ? length : 0;
}

static void append_hex(std::string &out, unsigned char byte)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

// The pieces of the shown text, one for each character or escape, so that a
// cut never splits one.
static std::vector<std::string> display_pieces(const std::string &text)
{
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned long code_point;
        std::size_t length = measure_utf8_character(text, i, code_point);
        std::string piece;
        if (length == 0) {
            append_hex(piece, static_cast<unsigned char>(text[i]));
            // Stepping over just the bad byte lets decoding resume at the next one, so E2 82 41
            // becomes \xe2, \x82 and A.
            length = 1;
        } else if (code_point < 0x20 || code_point == 0x7F) {
            piece = "\\";
            // Always three digits, so a digit that follows in the text stays separate: ESC is 27,
            // giving 0, 3, 3.
            piece += static_cast<char>('0' + ((code_point >> 6) & 7));
            piece += static_cast<char>('0' + ((code_point >> 3) & 7));
            piece += static_cast<char>('0' + (code_point & 7));
        } else if (code_point >= 0x80 && code_point <= 0x9F) {
            append_hex(piece, static_cast<unsigned char>(text[i]));
            append_hex(piece, static_cast<unsigned char>(text[i + 1]));
        } else if (code_point == '\\') {
            piece = "\\\\";
        } else {
            piece = text.substr(i, length);
        }
        pieces.push_back(piece);
        i += length;
    }
    return pieces;
}

std::string display_text(const std::string &text)
{
    std::string shown;
    for (const std::string &piece : display_pieces(text))
        shown += piece;
    return shown;
}

std::string display_text_cut(const std::string &text, std::size_t max_bytes)
{
    std::string shown = display_text(text);
    if (shown.size() <= max_bytes)
        return shown;
    std::string cut;
    // The test keeps the unsigned subtraction from wrapping.
    std::size_t room = max_bytes < 3 ? 0 : max_bytes - 3;
    for (const std::string &piece : display_pieces(text)) {
        // Stops at the first piece that does not fit, even if a later one would. With max_bytes 8,
        // room is 5: "abc" fits, a following \033 would make 7, and the result is "abc...".
        if (cut.size() + piece.size() > room)
            break;
        cut += piece;
    }
    // cut never exceeds max_bytes, so the difference cannot wrap; a limit of 2 gives "..".
    return cut + std::string("...").substr(0, max_bytes - cut.size());
}
