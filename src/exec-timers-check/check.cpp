// exec-timers-check: when a thread other than the main thread calls execv,
// does the exec delete the process's POSIX timers and drop a pending signal
// of one, keep its real-time interval timer, and leave another process's
// timer on its CPU-time clock counting; and does the new image run as the
// main thread, with the process ID?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the main thread's ID, the exec'ing thread's former ID, the old
// timer's ID and the counting process's ID and descriptor, and is the
// verifier.

#include "exec-timers-check/check.h"

extern const struct check_declaration exec_timers_check = {
	.name = "exec-timers-check",
	.summary =
	    "execv from another thread deletes POSIX timers, keeps interval and others' CPU timers",
	.arguments = "MAIN-THREAD-ID FORMER-THREAD-ID TIMER-ID COUNTER-PID COUNTER-FD",
	.arguments_said = "two thread IDs, a timer ID, a process ID and a descriptor",
	.help =
	    "Checks what an execv from a thread other than the main thread does to\n"
	    "timers. With no arguments the program starts a child process whose timer\n"
	    "counts this process's CPU time, a POSIX timer that sends SIGUSR1 and an\n"
	    "interval timer (ITIMER_REAL) that sends SIGALRM, each every 10 ms and\n"
	    "both signals blocked, and proves that each fires. Worker 1 re-executes\n"
	    "the program while the others sleep, with SIGUSR1 pending, and the new\n"
	    "image checks that the POSIX timer is gone (timer_gettime gives EINVAL),\n"
	    "that SIGUSR1 is not pending at once nor in the 50 ms after, that\n"
	    "SIGALRM comes again, that the child's timer counts while it spends CPU,\n"
	    "and the main thread's ID: \"OK: \" or \"FAIL: \" on standard error.\n"
	    "With those five arguments it is that second half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run; 4 where the platform has no POSIX\n"
	    "timers or no timer on another process's CPU clock.\n"
	    "See exec-timers-check(1).\n",
	.ok_form =
	    "OK: exec from thread {thread} deleted the POSIX timer and its pending "
	    "signal, kept the interval timer, and process {traced}'s timer on its "
	    "CPU clock went on counting; runs as Parent PID {pid}",
	.fail_form =
	    "FAIL: exec from thread {thread}: runs as thread {tid} of process "
	    "{pid}, not as Parent PID {main}{more}",
	.failing_arguments = "0 1 0 1 0",
	.threads = 2,
	.exec_by = exec_by_worker,
	.probes_after_start = false,
	.needs = 0,
	.launcher = run_timers_launcher,
	.verifier = run_timers_verifier,
};
