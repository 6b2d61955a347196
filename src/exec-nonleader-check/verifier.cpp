// The verifier: the half of the check that runs in the re-executed image.

#include "verifier.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "current_tid.h"
#include "parse_tid.h"
#include "sleeper.h"

void run_nonleader_verifier(int argc, char *argv[])
{
	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	int32_t main_tid, former_tid;
	parse_worker_exec_ids("exec-nonleader-check", argc, argv, &main_tid, &former_tid);
	refuse_after_late_report();
	int32_t tid = probe_tid();
	int32_t pid = probe_pid();

	if (tid == main_tid && pid == main_tid) {
		fprintf(stderr, "OK: exec from thread %d runs as Parent PID %d\n",
		    former_tid, main_tid);
		// Ending the main thread rather than the process checks once
		// more that no thread of the launcher's image survived the
		// exec: the process ends, with status 0, only when none is left.
		pthread_exit(nullptr);
	}

	fprintf(stderr, "FAIL: exec from thread %d runs as thread %d of process %d, "
	    "not as Parent PID %d\n", former_tid, tid, pid, main_tid);
	exit(1);
}
