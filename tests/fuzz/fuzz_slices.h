// SPDX-License-Identifier: MIT
// What the slice-file fuzz targets share: the first byte picks the picture's
// size from the target's own list, and the rest is read as a slice-coordinate
// file through fmemopen.
#ifndef MOSARO_TESTS_FUZZ_SLICES_H
#define MOSARO_TESTS_FUZZ_SLICES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/tables.h"
#include "slicepage/slice_reader.h"

// Sets source_picture's size from sizes[data[0] % count] and reads the rest
// into slice_table. Returns false for an input too short to pick a size.
template <std::size_t count>
bool read_fuzz_slices(const std::uint8_t *data, std::size_t size,
                      const std::int32_t (&sizes)[count][2])
{
    if (size < 1)
        return false;
    source_picture.width = sizes[data[0] % count][0];
    source_picture.height = sizes[data[0] % count][1];
    data++;
    size--;

    // fmemopen wants a buffer of at least one byte; an empty stream is read as such.
    static char empty[1];
    std::FILE *file =
        size ? fmemopen(const_cast<std::uint8_t *>(data), size, "r") : fmemopen(empty, 1, "r");
    if (!file)
        std::abort();
    if (!size)
        std::fgetc(file);
    read_slice_stream(file, "fuzz.slices");
    std::fclose(file);
    return true;
}

#endif
