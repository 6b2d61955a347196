// exec-identity-check: when a thread other than the main thread calls
// execv, does the new image keep what is the process's (its start time, its
// CPU time) and leave none of the other threads, and does it take what is a
// thread's own (its nice value, personality, no_new_privs bit and seccomp
// filter) from the exec'ing thread and not from the main thread? And does
// it run as the main thread, with the process ID?
//
// With no arguments the program is the launcher. Each round's new image
// gets the main thread's ID, the exec'ing thread's former ID, the round,
// the process's start time and CPU time and the exec'ing thread's
// attributes, and is the verifier; after the first round it starts the
// second.

#include "exec-identity-check/check.h"

extern const struct check_declaration exec_identity_check = {
	.name = "exec-identity-check",
	.summary =
	    "execv from another thread keeps the process's start and CPU time, takes its own attributes",
	.arguments = "MAIN-THREAD-ID FORMER-THREAD-ID ROUND START-TIME CPU-TIME NICE "
	    "NO-RANDOMIZE NO-NEW-PRIVS SECCOMP-MODE FILTERED",
	.arguments_said = "two thread IDs, a round, a start time, a CPU time and five attributes",
	.help =
	    "Checks what an execv made by a thread that is not the main thread keeps\n"
	    "of the process and what it takes from the exec'ing thread. With no\n"
	    "arguments the main thread spends some CPU time, then starts a sleeping\n"
	    "worker and a worker that makes the exec; in a first round the main\n"
	    "thread alone raises its nice value, sets ADDR_NO_RANDOMIZE and\n"
	    "no_new_privs and installs a seccomp filter, and in a second round, made\n"
	    "the same way by the new image, the exec'ing thread alone does. Each new\n"
	    "image checks that it has the process's start time (the main thread's,\n"
	    "not the exec'ing thread's), no less CPU time than the process had just\n"
	    "before the exec, none of the old threads in /proc/self/task, the\n"
	    "exec'ing thread's nice value, personality, no_new_privs bit and filter,\n"
	    "and the main thread's ID: \"OK: \" or \"FAIL: \" on standard error. A part\n"
	    "the platform refuses altogether (seccomp under an emulator, say) is named\n"
	    "as not checked in the OK line. With those ten arguments it is one\n"
	    "round's second half.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run; 4 where every part is refused.\n"
	    "See exec-identity-check(1).\n",
	.ok_form =
	    "OK: exec from thread {thread} kept the process's start time and CPU "
	    "time and left no other thread, and took the exec'ing thread's nice "
	    "value, personality, no_new_privs and seccomp filter, not the main "
	    "thread's; runs as Parent PID {pid}{more}",
	.fail_form =
	    "FAIL: exec from thread {thread}: runs as thread {tid} of process "
	    "{pid}, not as Parent PID {main}{more}",
	.failing_arguments = "0 1 2 0 0 0 0 0 0 0",
	.threads = 2,
	.exec_by = exec_by_worker,
	.probes_after_start = false,
	.needs = 0,
	.launcher = run_identity_launcher,
	.verifier = run_identity_verifier,
};
