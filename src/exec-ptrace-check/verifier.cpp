// The traced new image: exec-nonleader-check's verifier, whose OK line the
// tracer reads and judges, and never passes on. Its reports that it could
// not run still name this program.

#include "exec-ptrace-check/check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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

// Tells the tracer, where it asked, which thread made the exec, in that
// thread's own words: the former ID it handed this image. The tracer holds
// the kernel's account against this, not against the order in which the
// process's threads were started.
static void report_former(const char *former)
{
	const char *fd_text = getenv(former_report_variable);

	if (fd_text == nullptr)
		return;
	int fd = atoi(fd_text);
	unsetenv(former_report_variable);
	// A tracer that is gone has nothing to be told; the verdict below
	// still stands on its own.
	dprintf(fd, "%s\n", former);
	close(fd);
}

void run_ptrace_verifier(int argc, char *argv[])
{
	report_former(argv[2]);
	running_check = &exec_nonleader_check;
	verify_worker_exec(argc, argv);
}
