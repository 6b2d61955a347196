// exec-nonleader-check: when a thread other than the main thread calls
// execv, does the kernel end every other thread, the main thread included,
// and go on in the new image as the main thread, with the process ID?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the main thread's ID and the exec'ing thread's former ID and is the
// verifier.

#include "exec-nonleader-check/check.h"

extern const struct check_declaration exec_nonleader_check = {
	.name = "exec-nonleader-check",
	.summary =
	    "execv from another thread runs as the main thread, with the process ID",
	.arguments = "MAIN-THREAD-ID FORMER-THREAD-ID",
	.arguments_said = "two thread IDs",
	.help =
	    "Checks that an execv made by a thread that is not the main thread ends\n"
	    "every other thread and runs the new image as the main thread, with the\n"
	    "process ID. With no arguments a worker thread re-executes the program\n"
	    "while the main thread and another worker sleep, and the new image checks\n"
	    "its IDs: \"OK: \" or \"FAIL: \" on standard error. With two thread IDs it\n"
	    "is that second half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run. See exec-nonleader-check(1).\n",
	.ok_form =
	    "OK: exec from thread {thread} runs as Parent PID {pid}",
	.fail_form = nonleader_fail_form,
	.failing_arguments = "0 1",
	.threads = 2,
	.exec_by = exec_by_worker,
	.probes_after_start = false,
	.needs = 0,
	.launcher = run_nonleader_launcher,
	.verifier = verify_worker_exec,
};
