// strtol semantics (leading blanks, one sign, stop at the first non-digit,
// no digits reads 0), narrowed to 32 bits by saturating: where long is wider
// than a thread ID, an out-of-range value must not wrap into a plausible one.

#include "common/parse_tid.h"

#include <stdlib.h>

int32_t parse_tid(const char *text)
{
	long value = strtol(text, nullptr, 10);

	if (value > INT32_MAX)
		return INT32_MAX;
	if (value < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(value);
}
