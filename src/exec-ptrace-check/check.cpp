// exec-ptrace-check: when a thread other than the main thread of a traced
// process calls execv, does the tracer see what ptrace(2) promises? The
// exec stop on the process ID, worker 1's former ID as its event message,
// the end of every other thread but the old main thread reported by the
// time of the exec stop, and one exit status for the process.
//
// With no arguments the program is the tracer: its traced child runs the
// exec-nonleader-check's launcher, and the image that child re-executes gets the main
// thread's ID and the exec'ing thread's former ID and is exec-nonleader-check's
// verifier, whose verdict the tracer reads and judges.

#include "exec-ptrace-check/check.h"

extern const struct check_declaration exec_ptrace_check = {
	.name = "exec-ptrace-check",
	.summary =
	    "a tracer sees a traced execv from another thread as ptrace(2) describes it",
	.arguments = "MAIN-THREAD-ID FORMER-THREAD-ID",
	.arguments_said = "two thread IDs",
	.help =
	    "Checks what a tracer sees when a traced process execs from a thread\n"
	    "that is not its main thread: the exec stop on the process ID, the\n"
	    "exec'ing thread's former ID, the end of the other threads, and one\n"
	    "exit status. With no arguments it traces a child whose worker thread\n"
	    "re-executes the program while the main thread and another worker sleep,\n"
	    "and writes one \"OK: \" or \"FAIL: \" line on standard error. With two\n"
	    "thread IDs it is the traced new image's half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run; 4 where this platform does not let a\n"
	    "process trace its child. See exec-ptrace-check(1).\n",
	.ok_form =
	    "OK: tracer {pid} saw the exec from thread {thread} as Parent PID "
	    "{traced}, and one exit",
	// Its verifier is exec-nonleader-check's.
	.fail_form = nonleader_fail_form,
	.failing_arguments = "0 1",
	.threads = 2,
	.exec_by = exec_by_worker,
	.probes_after_start = false,
	.needs = needs_ptrace,
	.launcher = run_ptrace_tracer,
	.verifier = run_ptrace_verifier,
};
