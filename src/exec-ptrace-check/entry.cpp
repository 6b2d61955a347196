// exec-ptrace-check: when a thread other than the main thread of a traced
// process calls execv, does the tracer see what ptrace(2) promises? The
// exec stop on the process ID, worker 1's former ID as its event message,
// the end of every other thread but the old main thread reported by the
// time of the exec stop, and one exit status for the process.
//
// With no arguments the program is the tracer: its traced child runs the
// companion's launcher, and the image that child re-executes gets the main
// thread's ID and the exec'ing thread's former ID and is the companion's
// verifier, whose verdict the tracer reads and judges.

#include "entry.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "information.h"
#include "tracer.h"
#include "verifier.h"

static const char usage[] =
    "usage: exec-ptrace-check\n"
    "       exec-ptrace-check MAIN-THREAD-ID FORMER-THREAD-ID\n"
    "       exec-ptrace-check --help | --version\n"
    "\n"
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
    "process trace its child. See exec-ptrace-check(1).\n";

#if defined(__SANITIZE_ADDRESS__)
// A sanitized build only: LeakSanitizer stops a process's threads with
// ptrace at its end, which a process that is traced already cannot do (its
// own hint says so), and the traced image would then fail for the tool's
// sake. It asks this function whether to run; it does not run where
// /proc/self/status names a tracer.
extern "C" int __lsan_is_turned_off()
{
	char line[256];
	int traced = 0;
	FILE *status = fopen("/proc/self/status", "r");

	if (status == nullptr)
		return 0;
	while (fgets(line, sizeof line, status) != nullptr)
		if (strncmp(line, "TracerPid:", 10) == 0)
			traced = atoi(line + 10) != 0;
	fclose(status);
	return traced;
}
#endif

void exec_ptrace_check_main(int argc, char *argv[])
{
	program_name = "exec-ptrace-check";
	if (argc == 1)
		run_ptrace_tracer(argv);
	if (argc == 2 && is_information_request(argv[1]))
		show_information(argv[1], usage);
	// The companion's verifier would name the companion in this report.
	if (argc != 3) {
		fprintf(stderr, "exec-ptrace-check: expected no arguments or two "
		    "thread IDs (argument count %d): nothing to check\n", argc);
		exit(1);
	}
	run_nonleader_verifier(argc, argv);
}
