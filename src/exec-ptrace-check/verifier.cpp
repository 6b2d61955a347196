// The traced new image: exec-nonleader-check's verifier, whose OK line the
// tracer reads and judges, and never passes on. Its reports that it could
// not run still name this program.

#include "exec-ptrace-check/check.h"

void run_ptrace_verifier(int argc, char *argv[])
{
	running_check = &exec_nonleader_check;
	verify_worker_exec(argc, argv);
}
