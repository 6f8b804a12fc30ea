// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a link or a name shown on a terminal. What
// display_text gives must be well-formed UTF-8 without a C0 or C1 control or
// DEL, and must read back to the very bytes given (each \NNN, \xNN and a
// doubled backslash undone); display_text_cut, for a room that the first byte
// picks, must fit that room and be display_text's start, cut between whole
// escapes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "output/display_text.h"

namespace
{

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "display_text broke a rule: %s\n", what);
        std::abort();
    }
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes the shown text stands for; aborts on an escape display_text never writes.
std::string read_back(const std::string &shown)
{
    std::string bytes;
    for (std::size_t i = 0; i < shown.size(); i++) {
        if (shown[i] != '\\') {
            bytes += shown[i];
            continue;
        }
        check(i + 1 < shown.size(), "a lone backslash at the end");
        char next = shown[i + 1];
        if (next == '\\') {
            bytes += '\\';
            i += 1;
        } else if (next == 'x') {
            check(i + 3 < shown.size(), "a cut \\x escape");
            int high = hex_digit(shown[i + 2]), low = hex_digit(shown[i + 3]);
            check(high >= 0 && low >= 0, "an \\x escape without two hex digits");
            bytes += static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            check(i + 3 < shown.size(), "a cut octal escape");
            int value = 0;
            for (int k = 1; k <= 3; k++) {
                char d = shown[i + k];
                check(d >= '0' && d <= '7', "an octal escape with a digit past 7");
                value = value * 8 + (d - '0');
            }
            check(value < 0x20 || value == 0x7F, "an octal escape of a printable byte");
            bytes += static_cast<char>(value);
            i += 3;
        }
    }
    return bytes;
}

// Well-formed UTF-8 holding no control character.
void check_shown(const std::string &shown)
{
    for (std::size_t i = 0; i < shown.size();) {
        unsigned char lead = static_cast<unsigned char>(shown[i]);
        check(lead >= 0x20 && lead != 0x7F, "a C0 control or DEL");
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        check(lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4), "a byte that begins no character");
        check(i + length <= shown.size(), "a cut character");
        unsigned long code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; k++) {
            unsigned char next = static_cast<unsigned char>(shown[i + k]);
            check((next & 0xC0) == 0x80, "a character without its continuation bytes");
            code_point = (code_point << 6) | (next & 0x3F);
        }
        static const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        check(code_point >= smallest[length], "an overlong form");
        check(code_point <= 0x10FFFF && !(code_point >= 0xD800 && code_point <= 0xDFFF),
              "a surrogate or a code point past U+10FFFF");
        check(!(code_point >= 0x80 && code_point <= 0x9F), "a C1 control");
        i += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t room = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string shown = display_text(text);
    check_shown(shown);
    check(read_back(shown) == text, "the shown text does not read back to the bytes given");

    std::string cut = display_text_cut(text, room);
    check(cut.size() <= room, "a cut longer than its room");
    if (shown.size() <= room) {
        check(cut == shown, "a text that fits was cut");
    } else {
        std::size_t dots = room < 3 ? room : 3;
        check(cut.compare(cut.size() - dots, dots, std::string("...", dots)) == 0,
              "a cut text without its dots");
        std::string kept = cut.substr(0, cut.size() - dots);
        check(shown.compare(0, kept.size(), kept) == 0, "a cut text that is not the start");
        check_shown(kept);
        read_back(kept);
    }
    return 0;
}
