// The verifier: the half of the check that runs in the re-executed image,
// after the three failed execs.

#include "verifier.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "current_tid.h"
#include "parse_tid.h"
#include "sleeper.h"

void run_failed_verifier(int argc, char *argv[])
{
	// Anything but the two IDs the launcher hands over (or an empty
	// vector, which older kernels still deliver) leaves nothing to
	// compare, which is neither a pass nor a mismatch. The failed execs
	// hand over one argument, so that an image a broken platform runs
	// from them ends here too.
	if (argc != 3) {
		fprintf(stderr, "exec-failed-check: expected no arguments or two "
		    "thread IDs (argument count %d): nothing to check\n", argc);
		exit(1);
	}

	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	int32_t main_tid = parse_tid(argv[1]);
	int32_t former_tid = parse_tid(argv[2]);
	// The exec'ing thread was another thread of the process, and no
	// thread has an ID of 0 or below: anything else names no exec from
	// another thread to check, and would pass whatever it names.
	if (former_tid <= 0 || former_tid == main_tid) {
		fprintf(stderr, "exec-failed-check: former thread ID %d must be "
		    "above 0 and differ from the main thread's %d: nothing to check\n",
		    former_tid, main_tid);
		exit(1);
	}
	refuse_after_late_report();
	int32_t tid = probe_tid();
	int32_t pid = probe_pid();

	if (tid == main_tid && pid == main_tid) {
		fprintf(stderr, "OK: 3 failed execs from thread %d left all 3 "
		    "threads of Parent PID %d running\n", former_tid, main_tid);
		// Ending the main thread rather than the process checks once
		// more that no thread of the launcher's image survived the
		// exec: the process ends, with status 0, only when none is left.
		pthread_exit(nullptr);
	}

	fprintf(stderr, "FAIL: exec from thread %d after 3 failed execs runs as "
	    "thread %d of process %d, not as Parent PID %d\n",
	    former_tid, tid, pid, main_tid);
	exit(1);
}
