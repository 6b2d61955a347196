// The verifier: the half of the check that runs in the re-executed image.

#include "exec-tid-check/check.h"

#include <stdint.h>

#include "common/current_tid.h"
#include "common/parse_tid.h"
#include "common/report.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"

void run_tid_verifier(int, char *argv[])
{
	// Parse first, probe second: nothing between the probe and the
	// comparison may run in another thread's name.
	int32_t expected = parse_tid(argv[1]);
	refuse_after_late_report();
	int32_t current = probe_main_thread();
	struct verdict_ids ids = { .pid = current, .main = expected };

	// exec-tid-check ends its main thread with pthread_exit, so that its
	// pass covers the C library's thread exit after an exec as well; the
	// checks that borrow this verifier (exec-blocked-check) need only the
	// kernel's end of the thread.
	if (expected == current && running_check == &exec_tid_check)
		pass_by_pthread_exit(&ids);
	if (expected == current)
		pass(&ids);
	fail_as_declared(&ids, nullptr);
}
