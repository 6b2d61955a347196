// exec-zombie-leader-check: when the main thread has already ended (alone,
// leaving the process to its other threads) and another
// thread calls execv, does the new image run as a live main thread with the
// process ID, rather than as a zombie, in another process or under the
// exec'ing thread's own ID?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the old main thread's ID and the exec'ing thread's former ID and is
// the verifier.

#include "exec-zombie-leader-check/check.h"

extern const struct check_declaration exec_zombie_leader_check = {
	.name = "exec-zombie-leader-check",
	.summary =
	    "execv from a thread after the main thread exited runs as a live main thread",
	.arguments = "MAIN-THREAD-ID FORMER-THREAD-ID",
	.arguments_said = "two thread IDs",
	.help =
	    "Checks that an execv made after the main thread has exited runs the new\n"
	    "image as the main thread, with the process ID, alive. With no arguments\n"
	    "the main thread starts two workers and exits; once it has ended, one\n"
	    "worker re-executes the program while the other sleeps, and the new image\n"
	    "checks its IDs and, where /proc is mounted, that it is not a zombie and\n"
	    "that /proc/self/exe reads: \"OK: \" or \"FAIL: \" on standard error. With\n"
	    "two thread IDs it is that second half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run. See exec-zombie-leader-check(1).\n",
	.ok_form =
	    "OK: exec from thread {thread} after the main thread exited runs as "
	    "Parent PID {pid}",
	.fail_form =
	    "FAIL: exec from thread {thread} after the main thread exited runs as "
	    "thread {tid} of process {pid}, not as Parent PID {main}",
	.failing_arguments = "0 1",
	.threads = 2,
	.exec_by = exec_by_worker,
	.probes_after_start = false,
	.needs = 0,
	.launcher = run_zombie_leader_launcher,
	.verifier = run_zombie_leader_verifier,
};
