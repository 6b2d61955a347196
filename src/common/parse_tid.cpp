// strtol semantics (leading blanks, one sign, stop at the first non-digit,
// no digits reads 0), narrowed to 32 bits by saturating: where long is wider
// than a thread ID, an out-of-range value must not wrap into a plausible one.

#include "parse_tid.h"

#include <stdio.h>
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

void parse_worker_exec_ids(const char *check, int argc, char *argv[],
    int32_t *main_tid, int32_t *former_tid)
{
	// Anything but the two IDs the launcher hands over (or an empty
	// vector, which older kernels still deliver) leaves nothing to
	// compare, which is neither a pass nor a mismatch.
	if (argc != 3) {
		fprintf(stderr, "%s: expected no arguments or two thread IDs "
		    "(argument count %d): nothing to check\n", check, argc);
		exit(1);
	}
	*main_tid = parse_tid(argv[1]);
	*former_tid = parse_tid(argv[2]);
	// The exec'ing thread was another thread of the process, and no
	// thread has an ID of 0 or below: anything else names no exec from
	// another thread to check, and would pass whatever it names.
	if (*former_tid <= 0 || *former_tid == *main_tid) {
		fprintf(stderr, "%s: former thread ID %d must be above 0 and "
		    "differ from the main thread's %d: nothing to check\n", check,
		    *former_tid, *main_tid);
		exit(1);
	}
}
