#include "common/worker_exec.h"

#include <stdio.h>
#include <stdlib.h>

#include "common/claim.h"
#include "common/current_tid.h"
#include "common/old_threads.h"
#include "common/parse_tid.h"
#include "common/running_program.h"
#include "common/sleeper.h"

void exec_from_worker(char *args[], int32_t main_tid, int32_t tid,
    struct sleeper *const asleep[], int count, const int *fd, const char *argv0)
{
	hand_over_id(args, 1, main_tid);
	hand_over_id(args, 2, tid);
	await_sleepers(asleep, count);
	hand_over_threads();
	claim_exec(main_tid);
	exec_running_program(*fd, argv0, args);
}

struct verdict_ids read_worker_exec(int, char *argv[])
{
	struct verdict_ids ids = {};

	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	ids.main = whole_tid_argument(argv, 1);
	ids.thread = whole_tid_argument(argv, 2);
	// The exec'ing thread was another thread of the process, and no
	// thread has an ID of 0 or below: anything else names no exec from
	// another thread to check, and would pass whatever it names.
	if (ids.thread <= 0 || ids.thread == ids.main)
		could_not_run("former thread ID %d must be above 0 and differ from "
		    "the main thread's %d: %s", ids.thread, ids.main, nothing_to_check);
	refuse_after_late_report();
	probe_ids(&ids.tid, &ids.pid);
	if (ids.tid != ids.main || ids.pid != ids.main)
		fail_as_declared(&ids, nullptr);
	return ids;
}

void verify_worker_exec(int argc, char *argv[])
{
	struct verdict_ids ids = read_worker_exec(argc, argv);

	pass(&ids);
}
