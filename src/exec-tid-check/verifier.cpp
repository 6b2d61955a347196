// The verifier: the half of the check that runs in the re-executed image.

#include "verifier.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "current_tid.h"
#include "parse_tid.h"
#include "sleeper.h"

// Both images name the program in their reports; every image has the
// verifier, and a test of it may link no launcher.
const char program_name[] = "exec-tid-check";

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
	refuse_after_late_report();
	int32_t current = probe_main_thread();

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
