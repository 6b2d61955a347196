// The verifier: the half of the check that runs in the image that won.

#include "exec-race-check/check.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "common/current_tid.h"
#include "common/parse_tid.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"
#include "exec-race-check/images.h"

void run_race_verifier(int, char *argv[])
{
	// Before anything that could end the process: a second image must
	// leave its mark even where it fails at once, as it does.
	mark_image();
	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	int32_t main_tid = whole_tid_argument(argv, 1);
	int32_t racer_tid = whole_tid_argument(argv, 2);
	int32_t rival_tid = whole_tid_argument(argv, 3);
	// The racers were two other threads of the process, and no thread has
	// an ID of 0 or below: anything else names no race to check, and would
	// pass whatever it names.
	if (racer_tid <= 0 || rival_tid <= 0 || racer_tid == main_tid ||
	    rival_tid == main_tid || racer_tid == rival_tid) {
		could_not_run("racer thread IDs %d and %d must be above 0 and "
		    "differ from each other and from the main thread's %d: %s",
		    racer_tid, rival_tid, main_tid, nothing_to_check);
	}
	// The exec that ran is this racer's, so the one that returned was the
	// rival's: it was not ended by this one's, as it must be, however soon
	// it died after.
	if (racer_exec_returned())
		fail("of two execs at once, thread %d's returned while thread %d's "
		    "ran, not ended by it", rival_tid, racer_tid);
	refuse_after_late_report();
	int32_t tid, pid;
	probe_ids(&tid, &pid);
	struct verdict_ids ids = { .pid = pid, .main = main_tid,
		.thread = racer_tid, .tid = tid };

	if (ids.tid != main_tid || ids.pid != main_tid)
		fail_as_declared(&ids, nullptr);

	// The launcher had no child. One here now is the other racer's image,
	// run in a process of its own: two images ran where one must.
	siginfo_t info;
	info.si_pid = 0;
	if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
		// A child still running is not named by waitid.
		if (info.si_pid != 0)
			fail("of two execs at once, thread %d's runs as Parent PID "
			    "%d beside a child, process %d, not alone", racer_tid,
			    main_tid, info.si_pid);
		fail("of two execs at once, thread %d's runs as Parent PID %d "
		    "beside a running child, not alone", racer_tid, main_tid);
	}

	// Nor may one have run in a process that is not a child, perhaps
	// later: every image holds the pipe the launcher handed down, and
	// marks it.
	require_one_image(racer_tid, main_tid);

	// The loser least of all may survive the exec: pass ends the main
	// thread alone, and the process ends only when none is left.
	pass(&ids);
}
