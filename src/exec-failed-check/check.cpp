// exec-failed-check: when a thread other than the main thread makes an
// exec that fails, does the exec return -1 with the error the kernel found,
// and leave every thread of the process alive with its own ID; and does a
// real exec made afterwards still run as the process ID?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the main thread's ID and the exec'ing thread's former ID and is the
// verifier.

#include "exec-failed-check/check.h"

extern const struct check_declaration exec_failed_check = {
	.name = "exec-failed-check",
	.summary =
	    "three failed execs from a thread leave all threads running with their IDs",
	.arguments = "MAIN-THREAD-ID FORMER-THREAD-ID",
	.arguments_said = "two thread IDs",
	.help =
	    "Checks that execs that fail leave a threaded process as it was. With no\n"
	    "arguments the main thread starts two workers, and worker 1 tries to\n"
	    "execute a missing file (ENOENT), a file without execute permission\n"
	    "(EACCES) and a file no loader accepts (ENOEXEC); each must return -1\n"
	    "with that error, and after each every thread must answer with its own\n"
	    "unchanged thread ID. Then worker 1 re-executes the program while the\n"
	    "others sleep, and the new image checks that it runs as the process ID:\n"
	    "\"OK: \" or \"FAIL: \" on standard error. With two thread IDs it is that\n"
	    "second half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run. See exec-failed-check(1).\n",
	.ok_form =
	    "OK: 3 failed execs from thread {thread} left all 3 threads of Parent "
	    "PID {pid} running",
	.fail_form =
	    "FAIL: exec from thread {thread} after 3 failed execs runs as thread "
	    "{tid} of process {pid}, not as Parent PID {main}",
	.failing_arguments = "0 1",
	.threads = 2,
	.exec_by = exec_by_worker,
	.probes_after_start = false,
	.needs = 0,
	.launcher = run_failed_launcher,
	.verifier = verify_worker_exec,
};
