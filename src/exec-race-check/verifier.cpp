// The verifier: the half of the check that runs in the image that won.

#include "verifier.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "current_tid.h"
#include "parse_tid.h"
#include "sleeper.h"

void run_race_verifier(int argc, char *argv[])
{
	// Anything but the three IDs the launcher hands over (or an empty
	// vector, which older kernels still deliver) leaves nothing to
	// compare, which is neither a pass nor a mismatch.
	if (argc != 4) {
		fprintf(stderr, "exec-race-check: expected no arguments or three "
		    "thread IDs (argument count %d): nothing to check\n", argc);
		exit(1);
	}

	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	int32_t main_tid = parse_tid(argv[1]);
	int32_t racer_tid = parse_tid(argv[2]);
	int32_t rival_tid = parse_tid(argv[3]);
	// The racers were two other threads of the process, and no thread has
	// an ID of 0 or below: anything else names no race to check, and would
	// pass whatever it names.
	if (racer_tid <= 0 || rival_tid <= 0 || racer_tid == main_tid ||
	    rival_tid == main_tid || racer_tid == rival_tid) {
		fprintf(stderr, "exec-race-check: racer thread IDs %d and %d must be "
		    "above 0 and differ from each other and from the main thread's "
		    "%d: nothing to check\n", racer_tid, rival_tid, main_tid);
		exit(1);
	}
	refuse_after_late_report();
	int32_t tid = probe_tid();
	int32_t pid = probe_pid();

	if (tid != main_tid || pid != main_tid) {
		fprintf(stderr, "FAIL: of two execs at once, thread %d's runs as "
		    "thread %d of process %d, not as Parent PID %d\n",
		    racer_tid, tid, pid, main_tid);
		exit(1);
	}

	// The launcher had no child. One here now is the other racer's image,
	// run in a process of its own: two images ran where one must.
	siginfo_t info;
	info.si_pid = 0;
	if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
		// A child still running is not named by waitid.
		if (info.si_pid != 0)
			fprintf(stderr, "FAIL: of two execs at once, thread %d's runs "
			    "as Parent PID %d beside a child, process %d, not alone\n",
			    racer_tid, main_tid, info.si_pid);
		else
			fprintf(stderr, "FAIL: of two execs at once, thread %d's runs "
			    "as Parent PID %d beside a running child, not alone\n",
			    racer_tid, main_tid);
		exit(1);
	}

	fprintf(stderr, "OK: of two execs at once, thread %d's ran, as Parent "
	    "PID %d\n", racer_tid, main_tid);
	// Ending the main thread rather than the process checks once more
	// that no thread of the launcher's image, the loser least of all,
	// survived the exec: the process ends, with status 0, only when none
	// is left.
	pthread_exit(nullptr);
}
