// exec-robust-check: when an execv from the main thread ends a thread that
// holds a robust mutex shared with another process, does the kernel release
// that thread's robust list, so that a waiter in the other process gets the
// mutex with EOWNERDEAD rather than waiting for ever?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the IDs, the waiter's report pipe and the time of the exec, and is
// the verifier.

#include "exec-robust-check/check.h"

extern const struct check_declaration exec_robust_check = {
	.name = "exec-robust-check",
	.summary =
	    "execv ends a thread holding a robust mutex: a waiter elsewhere gets EOWNERDEAD",
	.arguments = "THREAD-ID HOLDER-ID WAITER-PID REPORT-FD EXEC-TIME",
	.arguments_said =
	    "two thread IDs, a process ID, a descriptor and a time",
	.help =
	    "Checks that an execv from the main thread releases the robust futexes\n"
	    "of the threads it ends. With no arguments it maps a process-shared,\n"
	    "robust mutex into memory it shares with a child process, starts two\n"
	    "sleeping threads, the first holding the mutex, proves the child is\n"
	    "blocked waiting for it, and re-executes itself. The new image reads\n"
	    "the child's report through a pipe: its lock call must return\n"
	    "EOWNERDEAD after the exec and within 3 seconds of its start (times\n"
	    "EXEC_CHECKS_TIMEOUT_MUL or LTP_TIMEOUT_MUL), with the child then\n"
	    "the owner: \"OK: \" or \"FAIL: \" on standard error. With those five\n"
	    "arguments it is that second half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run; 4 where set_robust_list answers\n"
	    "ENOSYS. See exec-robust-check(1).\n",
	.ok_form =
	    "OK: exec ended thread {thread}, holder of a robust mutex, and its "
	    "waiter, process {traced}, got it with EOWNERDEAD; runs as Parent "
	    "PID {pid}",
	.fail_form =
	    "FAIL: exec with a thread holding a robust mutex runs as Parent PID "
	    "{pid}, not as Parent PID {main}",
	.failing_arguments = "0 1 1 0 0",
	.threads = 2,
	.exec_by = exec_by_main_thread,
	.probes_after_start = false,
	.needs = needs_robust_futexes,
	.launcher = run_robust_launcher,
	.verifier = run_robust_verifier,
};
