// SPDX-License-Identifier: MIT
// The shared tables and the helpers that write messages and end the run.
#include "common/tables.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Defines the storage behind the shared tables and the few helpers around them. The tables have
// static storage, so they start zeroed: no slices counted, every column unmarked. Refusals for
// size or memory go through fatal, which does not return, so callers need no error path.
source_picture_table source_picture;
slice_picture_table slice_picture;
slice_list slice_table;
std::int32_t column_marks[max_picture_side];
int fatal_status_override;
const char *picture_refusal_prefix = "";

void fatal(int status, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    // A nonzero override wins over status; exit also flushes what stdio still buffers.
    std::exit(fatal_status_override != 0 ? fatal_status_override : status);
}

void warning(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

void out_of_memory()
{
    fatal(exit_usage, "Error: out of memory\n");
}

void check_picture_size(long long width, long long height)
{
    // 4095 passes and 4096 is refused, for either side alone.
    if (width >= max_picture_side || height >= max_picture_side)
        fatal(exit_usage,
              "%sSorry, but mosaro has been compiled only to handle pictures up to %d x %d pixels\n",
              picture_refusal_prefix, max_picture_side, max_picture_side);
}

std::int32_t convert_decimal(const char *text)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    // Saturate once past the 32-bit range; further digits cannot bring it back.
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Tested before multiplying, so value peaks at 42949672969, far inside 64 bits.
        if (value <= INT64_C(1) << 32)
            value = value * 10 + (*p - '0');
    }
    // Negating before the range checks lets -2147483648 through exactly.
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}
