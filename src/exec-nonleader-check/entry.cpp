// exec-nonleader-check: when a thread other than the main thread calls
// execv, does the kernel end every other thread, the main thread included,
// and go on in the new image as the main thread, with the process ID?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the main thread's ID and the exec'ing thread's former ID and is the
// verifier.

#include "entry.h"

#include "information.h"
#include "launcher.h"
#include "verifier.h"

static const char usage[] =
    "usage: exec-nonleader-check\n"
    "       exec-nonleader-check MAIN-THREAD-ID FORMER-THREAD-ID\n"
    "       exec-nonleader-check --help | --version\n"
    "\n"
    "Checks that an execv made by a thread that is not the main thread ends\n"
    "every other thread and runs the new image as the main thread, with the\n"
    "process ID. With no arguments a worker thread re-executes the program\n"
    "while the main thread and another worker sleep, and the new image checks\n"
    "its IDs: \"OK: \" or \"FAIL: \" on standard error. With two thread IDs it\n"
    "is that second half alone.\n"
    "\n"
    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
    "(FAIL:) or the check could not run. See exec-nonleader-check(1).\n";

void exec_nonleader_check_main(int argc, char *argv[])
{
	program_name = "exec-nonleader-check";
	if (argc == 1)
		run_nonleader_launcher(argv);
	if (argc == 2 && is_information_request(argv[1]))
		show_information(argv[1], usage);
	run_nonleader_verifier(argc, argv);
}
