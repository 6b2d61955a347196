// exec-tid-check: does the kernel keep the thread ID of a main thread that
// calls execv while other threads of its process are alive?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the launcher's thread ID as its one argument and is the verifier.

#include "exec-tid-check/check.h"

extern const struct check_declaration exec_tid_check = {
	.name = "exec-tid-check",
	.summary =
	    "execv from the main thread keeps its thread ID while other threads live",
	.arguments = "THREAD-ID",
	.arguments_said = nullptr,
	.help =
	    "Checks that a main thread that calls execv while other threads of its\n"
	    "process are alive keeps its thread ID. With no arguments it starts two\n"
	    "sleeping threads and re-executes itself with its thread ID, which the new\n"
	    "image compares with its own: \"OK: \" or \"FAIL: \" on standard error.\n"
	    "With a thread ID it is that second half alone.\n"
	    "\n"
	    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
	    "(FAIL:) or the check could not run. See exec-tid-check(1).\n",
	.ok_form =
	    "OK: Parent PID {pid} == Parent PID {pid}",
	.fail_form =
	    "FAIL: Parent PID {main} != Parent PID {pid}",
	.failing_arguments = "0",
	.threads = 2,
	.exec_by = exec_by_main_thread,
	.probes_after_start = true,
	.needs = 0,
	.launcher = run_tid_launcher,
	.verifier = run_tid_verifier,
};
