// The launcher: sets up a process with live threads whose main thread
// replaces its image, and hands its thread ID to the new image.

#include "exec-tid-check/check.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/current_tid.h"
#include "common/old_threads.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"
#include "common/workers.h"

// The vector for execv lives in static storage so that nothing it points to
// is on a stack that the exec is about to tear down.
static char *exec_args[3];
static struct sleeper workers[2];

void run_tid_launcher(char *argv[])
{
	struct sleeper *const asleep[2] = { &workers[0], &workers[1] };
	const struct worker_start starts[2] = {
		{ sleeper_main, &workers[0], &workers[0].thread },
		{ sleeper_main, &workers[1], &workers[1].thread },
	};

	exec_args[0] = argv[0];
	block_report_signal();

	start_workers(starts, 2);

	int32_t tid = probe_main_thread();
	hand_over_id(exec_args, 1, tid);

	// The exec proves something only with both workers alive in their
	// sleep; the new image keeps the caller's argv[0].
	int self = open_running_program();
	await_sleepers(asleep, 2);
	hand_over_threads();
	claim_exec(tid);
	exec_running_program(self, argv[0], exec_args);
}
