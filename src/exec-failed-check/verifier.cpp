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
	// The failed execs hand over one argument, so that an image a broken
	// platform runs from them ends here too, with nothing to check.
	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	int32_t main_tid, former_tid;
	parse_worker_exec_ids("exec-failed-check", argc, argv, &main_tid, &former_tid);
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
