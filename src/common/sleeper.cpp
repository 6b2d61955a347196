// The sleepers: alive and blocked when the exec runs, and never silent if
// the exec leaves them behind.

#include "sleeper.h"

#include <atomic>
#include <stdio.h>
#include <sys/select.h>
#include <unistd.h>

#include "current_tid.h"

// 0 until a thread is about to exec, then the process ID.
static std::atomic<int32_t> exec_pid{ 0 };
// Set by the first sleeper to report, so that the process says one thing.
static std::atomic_flag reporting = ATOMIC_FLAG_INIT;

void exec_begins(int32_t pid)
{
	exec_pid.store(pid);
}

static void nap(time_t seconds)
{
	struct timeval interval = { seconds, 0 };

	select(0, nullptr, nullptr, nullptr, &interval);
}

// Ends the process with status 1 after the caller's report; a second
// sleeper that woke at the same time waits for that end instead.
static void claim_report()
{
	if (reporting.test_and_set())
		for (;;)
			pause();
}

void *sleeper_main(void *)
{
	// Long enough that the sleepers are still asleep when the exec runs,
	// which the exec'ing thread does without waiting for them.
	nap(5);

	// No correct run gets here: the exec ends this thread first.
	int32_t pid = exec_pid.load();
	if (pid != 0) {
		// An exec may be slow without being broken: one more second.
		nap(1);
		claim_report();
		fprintf(stderr, "FAIL: thread %d outlived the exec of Parent PID %d\n",
		    current_tid(), pid);
	} else {
		// The exec'ing thread stalled, was stopped or died alone.
		claim_report();
		fprintf(stderr, "%s: a sleeping thread woke before the exec: "
		    "nothing was checked\n", program_name);
	}
	// Not exit: stdout may be a pipe that nobody reads, and flushing it
	// could block the report's end.
	_exit(1);
}
