// The launcher: sets up a process whose main thread and one other thread
// sleep while a third thread replaces the image, and hands the new image
// the main thread's ID and the exec'ing thread's own.

#include "exec-nonleader-check/check.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/current_tid.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"
#include "common/worker_exec.h"
#include "common/workers.h"

// Set by the main thread before worker 1 starts and read only by it. The
// vector lives in static storage so that nothing it points to is on a stack
// that the exec is about to tear down.
static char *exec_args[4];
static const char *exec_argv0;
static int32_t main_tid;
// The running file, opened by the main thread while worker 1 starts, and
// read by worker 1 only once the main thread is asleep.
static int exec_fd = -1;
// The main thread and worker 0: asleep while worker 1 execs.
static struct sleeper sleepers[2];

// Worker 1: the thread whose ID the exec must take away.
[[noreturn]] static void *worker1_main(void *)
{
	struct sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	int32_t tid = probe_tid();

	exec_from_worker(exec_args, main_tid, tid, asleep, 2, &exec_fd, exec_argv0);
}

void run_nonleader_launcher(char *argv[])
{
	pthread_t worker1;
	const struct worker_start starts[2] = {
		{ sleeper_main, &sleepers[1], &sleepers[1].thread },
		{ worker1_main, nullptr, &worker1 },
	};

	// The main thread's ID is the process ID, the one the new image must
	// have; it is read before any other thread exists.
	main_tid = probe_main_thread();
	// The new image keeps the caller's argv[0].
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	sleepers[0].thread = pthread_self();
	block_report_signal();

	start_workers(starts, 2);

	// The main thread must be alive and asleep when worker 1 execs, as
	// worker 0 is; if it ever wakes, the exec left it behind or never
	// came, and it says so. Its check-in orders exec_fd before worker 1's
	// read of it.
	exec_fd = open_running_program();
	sleeper_main(&sleepers[0]);
}
