// exec-blocked-check: does an execv from the main thread end the other
// threads of its process wherever they are: blocked in a futex, a read, a
// nanosleep, a poll or a sigsuspend, or spinning in user space?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the launcher's thread ID as its one argument and is the verifier.

#include "entry.h"

#include "information.h"
#include "launcher.h"
#include "verifier.h"

static const char usage[] =
    "usage: exec-blocked-check\n"
    "       exec-blocked-check THREAD-ID\n"
    "       exec-blocked-check --help | --version\n"
    "\n"
    "Checks that an execv from the main thread ends threads blocked anywhere.\n"
    "With no arguments it starts six threads, blocked in futex, read,\n"
    "nanosleep, poll and sigsuspend and spinning in a loop, proves each is\n"
    "there, and re-executes itself with its thread ID, which the new image\n"
    "compares with its own: \"OK: \" or \"FAIL: \" on standard error. A thread\n"
    "the exec leaves behind reports within seconds. With a thread ID it is\n"
    "that second half alone.\n"
    "\n"
    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
    "(FAIL:) or the check could not run. See exec-blocked-check(1).\n";

void exec_blocked_check_main(int argc, char *argv[])
{
	program_name = "exec-blocked-check";
	if (argc == 1)
		run_blocked_launcher(argv);
	if (argc == 2 && is_information_request(argv[1]))
		show_information(argv[1], usage);
	run_blocked_verifier(argc, argv);
}
