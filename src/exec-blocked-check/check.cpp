// exec-blocked-check: does an execv from the main thread end the other
// threads of its process wherever they are: blocked in a futex, a read, a
// nanosleep, a poll or a sigsuspend, or spinning in user space?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the launcher's thread ID as its one argument and is the verifier.

#include "exec-blocked-check/check.h"

extern const struct check_declaration exec_blocked_check = {
	.name = "exec-blocked-check",
	.summary =
	    "execv from the main thread ends threads blocked in any call or spinning",
	.arguments = "THREAD-ID",
	.arguments_said = nullptr,
	.help =
	    "Checks that an execv from the main thread ends threads blocked anywhere.\n"
	    "With no arguments it starts six threads, blocked in futex, read,\n"
	    "nanosleep, poll and sigsuspend and spinning in a loop, proves each is\n"
	    "there, and re-executes itself with its thread ID, which the new image\n"
	    "compares with its own: \"OK: \" or \"FAIL: \" on standard error. A thread\n"
	    "the exec leaves behind reports within seconds. With a thread ID it is\n"
	    "that second half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run. See exec-blocked-check(1).\n",
	.ok_form =
	    "OK: exec ended 6 threads blocked in futex, read, nanosleep, poll, "
	    "sigsuspend and a loop; runs as Parent PID {pid}",
	.fail_form =
	    "FAIL: exec with 6 blocked threads runs as Parent PID {pid}, not as "
	    "Parent PID {main}",
	.failing_arguments = "0",
	.threads = 6,
	.exec_by = exec_by_main_thread,
	.probes_after_start = false,
	.needs = 0,
	.launcher = run_blocked_launcher,
	// Its verifier is exec-tid-check's: the main thread made the exec.
	.verifier = run_tid_verifier,
};
