// strtol semantics (leading blanks, one sign, stop at the first non-digit,
// no digits reads 0), narrowed to 32 bits by saturating: where long is wider
// than a thread ID, an out-of-range value must not wrap into a plausible one.

#include "common/parse_tid.h"

#include <stdlib.h>
#include <string.h>

#include "common/report.h"

int32_t parse_tid(const char *text)
{
	long value = strtol(text, nullptr, 10);

	if (value > INT32_MAX)
		return INT32_MAX;
	if (value < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(value);
}

bool parse_whole_tid(const char *text, int32_t *value)
{
	int64_t n = 0;

	if (*text == '\0')
		return false;
	for (const char *p = text; *p != '\0'; p++) {
		if (*p < '0' || *p > '9')
			return false;
		n = n * 10 + (*p - '0');
		if (n > whole_tid_max)
			return false;
	}
	*value = static_cast<int32_t>(n);
	return true;
}

int32_t whole_tid_argument(char *const argv[], int at)
{
	int32_t value;

	if (parse_whole_tid(argv[at], &value))
		return value;
	int length = 0;
	const char *name = argument_name(running_check, at, &length);
	could_not_run("%.*s \"%s\" is not a whole decimal number from 0 to %d: %s",
	    length, name != nullptr ? name : "", argv[at], whole_tid_max,
	    nothing_to_check);
}
