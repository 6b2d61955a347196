// The verifier: the half of the check that runs in the re-executed image.

#include "verifier.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "current_tid.h"
#include "parse_tid.h"
#include "sleeper.h"

void run_blocked_verifier(int argc, char *argv[])
{
	// As for the companion: an empty vector leaves no ID to check.
	if (argc < 2) {
		fprintf(stderr, "exec-blocked-check: no thread ID argument "
		    "(argument count %d): nothing to check\n", argc);
		exit(1);
	}

	// Parse first, probe second: nothing between the probe and the
	// comparison may run in another thread's name.
	int32_t expected = parse_tid(argv[1]);
	refuse_after_late_report();
	int32_t current = probe_main_thread();

	if (expected == current) {
		fprintf(stderr, "OK: exec ended 6 threads blocked in futex, read, "
		    "nanosleep, poll, sigsuspend and a loop; runs as Parent PID %d\n",
		    current);
		// Ending the main thread rather than the process checks once
		// more that no thread of the launcher's image survived the
		// exec: the process ends, with status 0, only when none is left.
		pthread_exit(nullptr);
	}

	fprintf(stderr, "FAIL: exec with 6 blocked threads runs as Parent PID %d, "
	    "not as Parent PID %d\n", current, expected);
	exit(1);
}
