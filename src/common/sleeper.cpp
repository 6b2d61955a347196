// The sleepers: alive and blocked when the exec runs, and never silent if
// the exec leaves them behind.

#include "sleeper.h"

#include <stdio.h>
#include <sys/select.h>
#include <unistd.h>

#include "current_tid.h"

// Shared between the exec'ing thread and the sleepers, so only ever touched
// through the compiler's atomic built-ins, which need no header and no run
// time (the program is built against C libraries other than glibc too).
//
// 0 until a thread is about to exec, then the process ID.
static int32_t exec_pid;
// Set by the first sleeper to report, so that the process says one thing.
static bool reporting;

void exec_begins(int32_t pid)
{
	__atomic_store_n(&exec_pid, pid, __ATOMIC_SEQ_CST);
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
	if (__atomic_test_and_set(&reporting, __ATOMIC_SEQ_CST))
		for (;;)
			pause();
}

void *sleeper_main(void *)
{
	// Long enough that the sleepers are still asleep when the exec runs,
	// which the exec'ing thread does without waiting for them.
	nap(5);

	// No correct run gets here: the exec ends this thread first.
	int32_t pid = __atomic_load_n(&exec_pid, __ATOMIC_SEQ_CST);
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
