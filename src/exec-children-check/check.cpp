// exec-children-check: when a thread other than the main thread calls
// execv, do the children of the threads it kills go to it, the one thread
// left, and stay the new image's to wait for; does a child that asked for a
// death signal get it when its parent thread dies at the exec, and one of
// the exec'ing thread itself not?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the main thread's ID, the exec'ing thread's former ID, the socket
// its children report on and their IDs, and is the verifier.

#include "exec-children-check/check.h"

extern const struct check_declaration exec_children_check = {
	.name = "exec-children-check",
	.summary =
	    "execv from another thread takes over the killed threads' children and signals",
	.arguments = "MAIN-THREAD-ID FORMER-THREAD-ID SOCKET CHILD-PID CHILD-PID CHILD-PID CHILD-PID",
	.arguments_said = "two thread IDs, a socket and four child process IDs",
	.help =
	    "Checks what becomes of the children of a process's threads when a thread\n"
	    "that is not the main thread calls execv. With no arguments worker 0\n"
	    "starts two children and sleeps, worker 1 starts two more and re-executes\n"
	    "the program while the main thread and worker 0 sleep; one child of each\n"
	    "asks for a death signal (PR_SET_PDEATHSIG), SIGUSR1 of worker 0 and\n"
	    "SIGUSR2 of worker 1. The new image checks its IDs, that every child now\n"
	    "has it as its parent, that worker 0's child got SIGUSR1 when worker 0\n"
	    "died at the exec and worker 1's got nothing, and that it reaps all four\n"
	    "with their own statuses: \"OK: \" or \"FAIL: \" on standard error. With\n"
	    "those seven arguments (the socket's descriptor and the children's IDs\n"
	    "in the order they started) it is that second half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run. See exec-children-check(1).\n",
	.ok_form =
	    "OK: exec from thread {thread} took over the killed thread's children, "
	    "the one that asked getting its death signal, and kept its own unsignalled; "
	    "Parent PID {pid} reaped all 4",
	.fail_form =
	    "FAIL: exec from thread {thread}: runs as thread {tid} of process "
	    "{pid}, not as Parent PID {main}{more}",
	.failing_arguments = "0 1 0 1 2 3 4",
	.threads = 2,
	.exec_by = exec_by_worker,
	.probes_after_start = false,
	.needs = 0,
	.launcher = run_children_launcher,
	.verifier = run_children_verifier,
};
