// exec-race-check: when two threads call execv at the same moment while
// the main thread sleeps, does exactly one new image run, as the main
// thread with the process ID, named by one of the two, with neither exec
// returning and nothing of the old image left?
//
// With no arguments the program is the launcher; the image that wins gets
// the old main thread's ID, its racer's former ID and the rival's, and is
// the verifier.

#include "exec-race-check/check.h"

extern const struct check_declaration exec_race_check = {
	.name = "exec-race-check",
	.summary =
	    "execv from two threads at once runs one image, as the main thread",
	.arguments = "MAIN-THREAD-ID RACER-THREAD-ID RIVAL-THREAD-ID",
	.arguments_said = "three thread IDs",
	.help =
	    "Checks that of two execv calls made at the same moment by two threads,\n"
	    "exactly one runs its image, as the main thread with the process ID, and\n"
	    "the other never returns. With no arguments the main thread starts two\n"
	    "workers and sleeps; the workers meet at a barrier and both re-execute\n"
	    "the program at once, and the image that runs checks its IDs and that\n"
	    "the other exec left nothing behind: \"OK: \" or \"FAIL: \" on standard\n"
	    "error. With three thread IDs it is that second half alone. A pass means\n"
	    "only that the race went right this time: run it many times, as with\n"
	    "exec-checks --repeat 1000 exec-race-check.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run. See exec-race-check(1).\n",
	.ok_form =
	    "OK: of two execs at once, thread {thread}'s ran, as Parent PID {pid}",
	.fail_form =
	    "FAIL: of two execs at once, thread {thread}'s runs as thread {tid} of "
	    "process {pid}, not as Parent PID {main}",
	.failing_arguments = "0 1 2",
	.threads = 2,
	.exec_by = exec_by_each_worker,
	.probes_after_start = false,
	.needs = 0,
	.launcher = run_race_launcher,
	.verifier = run_race_verifier,
};
