// exec-signals-check: when a thread other than the main thread calls execv,
// does the new image get the signal state the exec must hand on, and only
// that: the exec'ing thread's mask, the process's pending signals and the
// exec'ing thread's own but not another thread's, the default action for a
// caught signal, an ignored one still ignored, no alternate stack; and does
// it run as the main thread, with the process ID?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the old main thread's ID, the exec'ing thread's former ID, its mask
// and the real-time signal left pending for another thread, and is the
// verifier.

#include "exec-signals-check/check.h"

extern const struct check_declaration exec_signals_check = {
	.name = "exec-signals-check",
	.summary =
	    "execv from another thread hands on its mask and pending signals, not another's",
	.arguments = "MAIN-THREAD-ID FORMER-THREAD-ID MASK SIGNAL",
	.arguments_said = "two thread IDs, a signal mask and a signal number",
	.help =
	    "Checks what signal state an execv from a thread other than the main\n"
	    "thread hands on. With no arguments every thread blocks SIGURG, which\n"
	    "is sent to the process; worker 1 also blocks SIGWINCH and sends it to\n"
	    "itself, and has an alternate signal stack; worker 0 does the same with\n"
	    "a real-time signal; SIGTERM is caught and SIGPIPE ignored. (SIGURG and\n"
	    "SIGWINCH are ignored by default: an exec that loses the mask cannot end\n"
	    "the new image with them.) Worker 1 re-executes the program while the\n"
	    "others sleep, and the new image checks that it has worker 1's mask\n"
	    "(MASK, in hexadecimal), SIGURG and SIGWINCH pending but not worker 0's\n"
	    "SIGNAL, SIGTERM at its default action, SIGPIPE ignored, no alternate\n"
	    "stack, and the main thread's ID: \"OK: \" or \"FAIL: \" on standard\n"
	    "error. With those four arguments it is that second half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run. See exec-signals-check(1).\n",
	.ok_form =
	    "OK: exec from thread {thread} kept its mask and the pending SIGURG "
	    "and SIGWINCH, dropped the other thread's signal {signal}, reset "
	    "SIGTERM and the alternate stack, kept SIGPIPE ignored; runs as Parent "
	    "PID {pid}",
	.fail_form =
	    "FAIL: exec from thread {thread}: runs as thread {tid} of process "
	    "{pid}, not as Parent PID {main}{more}",
	.failing_arguments = "0 1 0 40",
	.threads = 2,
	.exec_by = exec_by_worker,
	.probes_after_start = false,
	.needs = 0,
	.launcher = run_signals_launcher,
	.verifier = run_signals_verifier,
};
