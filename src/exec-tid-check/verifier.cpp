// The verifier: the half of the check that runs in the re-executed image.

#include "verifier.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "current_tid.h"

// strtol semantics (leading blanks, one sign, stop at the first non-digit,
// no digits reads 0), narrowed to 32 bits by saturating: where long is wider
// than a thread ID, an out-of-range value must not wrap into a plausible one.
static int32_t parse_tid(const char *text)
{
	long value = strtol(text, nullptr, 10);

	if (value > INT32_MAX)
		return INT32_MAX;
	if (value < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(value);
}

void run_verifier(int argc, char *argv[])
{
	// The kernel hands a new image at least argv[0], but a caller of
	// execve can still pass an empty vector on older kernels; there is no
	// thread ID to check then, which is neither a pass nor a mismatch.
	if (argc < 2) {
		fprintf(stderr, "exec-tid-check: no thread ID argument "
		    "(argument count %d): nothing to check\n", argc);
		exit(1);
	}

	// Parse first, probe second: nothing between the probe and the
	// comparison may run in another thread's name.
	int32_t expected = parse_tid(argv[1]);
	int32_t current = probe_tid();

	if (expected == current) {
		fprintf(stderr, "OK: Parent PID %d == Parent PID %d\n",
		    expected, expected);
		// Ending the main thread rather than the process checks once
		// more that no thread of the launcher's image survived the
		// exec: the process ends, with status 0, only when none is left.
		pthread_exit(nullptr);
	}

	fprintf(stderr, "FAIL: Parent PID %d != Parent PID %d\n",
	    expected, current);
	exit(1);
}
