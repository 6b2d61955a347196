// exec-zombie-leader-check: when the main thread has already ended (with
// pthread_exit, leaving the process to its other threads) and another
// thread calls execv, does the new image run as a live main thread with the
// process ID, rather than as a zombie, in another process or under the
// exec'ing thread's own ID?
//
// With no arguments the program is the launcher; the image it re-executes
// gets the old main thread's ID and the exec'ing thread's former ID and is
// the verifier.

#include "entry.h"

#include "information.h"
#include "launcher.h"
#include "verifier.h"

static const char usage[] =
    "usage: exec-zombie-leader-check\n"
    "       exec-zombie-leader-check MAIN-THREAD-ID FORMER-THREAD-ID\n"
    "       exec-zombie-leader-check --help | --version\n"
    "\n"
    "Checks that an execv made after the main thread has exited runs the new\n"
    "image as the main thread, with the process ID, alive. With no arguments\n"
    "the main thread starts two workers and exits; once it has ended, one\n"
    "worker re-executes the program while the other sleeps, and the new image\n"
    "checks its IDs and, where /proc is mounted, that it is not a zombie and\n"
    "that /proc/self/exe reads: \"OK: \" or \"FAIL: \" on standard error. With\n"
    "two thread IDs it is that second half alone.\n"
    "\n"
    "Status 0 only when the check ran and the guarantee held; 1 when it broke\n"
    "(FAIL:) or the check could not run. See exec-zombie-leader-check(1).\n";

void exec_zombie_leader_check_main(int argc, char *argv[])
{
	program_name = "exec-zombie-leader-check";
	if (argc == 1)
		run_zombie_leader_launcher(argv);
	if (argc == 2 && is_information_request(argv[1]))
		show_information(argv[1], usage);
	run_zombie_leader_verifier(argc, argv);
}
