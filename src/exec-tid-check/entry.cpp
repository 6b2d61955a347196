// exec-tid-check: does the kernel keep the thread ID of a main thread that
// calls execv while other threads of its process are alive?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the launcher's thread ID as its one argument and is the verifier.

#include "entry.h"

#include "information.h"
#include "launcher.h"
#include "verifier.h"

static const char usage[] =
    "usage: exec-tid-check\n"
    "       exec-tid-check THREAD-ID\n"
    "       exec-tid-check --help | --version\n"
    "\n"
    "Checks that a main thread that calls execv while other threads of its\n"
    "process are alive keeps its thread ID. With no arguments it starts two\n"
    "sleeping threads and re-executes itself with its thread ID, which the new\n"
    "image compares with its own: \"OK: \" or \"FAIL: \" on standard error.\n"
    "With a thread ID it is that second half alone.\n"
    "\n"
    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
    "(FAIL:) or the check could not run. See exec-tid-check(1).\n";

void exec_tid_check_main(int argc, char *argv[])
{
	program_name = "exec-tid-check";
	if (argc == 1)
		run_launcher(argv);
	if (argc == 2 && is_information_request(argv[1]))
		show_information(argv[1], usage);
	run_verifier(argc, argv);
}
