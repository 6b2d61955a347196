#include "common/workers.h"

#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/report.h"

void start_workers(const struct worker_start starts[], int count)
{
	pthread_attr_t attr;
	int error;

	if ((error = pthread_attr_init(&attr)) != 0)
		die_with("pthread_attr_init", error);
	if ((error = pthread_attr_setdetachstate(&attr,
	    PTHREAD_CREATE_JOINABLE)) != 0)
		die_with("pthread_attr_setdetachstate", error);

	for (int i = 0; i < count; i++) {
		printf("Creating thread %d\n", i);
		// Write the line out before its worker starts: a line left in
		// the buffer would be lost in an exec that a worker may make
		// at once, and once the workers run nothing may remain that
		// could block on a full pipe and hold the exec back until the
		// sleepers wake.
		fflush(stdout);
		if ((error = pthread_create(starts[i].thread, &attr,
		    starts[i].routine, starts[i].arg)) != 0)
			die_with("pthread_create", error);
	}
	pthread_attr_destroy(&attr);
}

void end_this_thread()
{
	// Standard error is unbuffered; standard output holds at most a line
	// not yet flushed. A failure to write it is ignored, as the C
	// library's exit ignores it: no verdict depends on it.
	fflush(stdout);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	// A sanitizer's run time keeps its own list of threads, which only the
	// thread library's exit updates: after a raw exit, its leak check at
	// the process's end finds a thread that it cannot stop, and says so.
	// No build that ships is sanitized.
	pthread_exit(nullptr);
#endif
	// SYS_exit, not SYS_exit_group: this thread alone.
	for (;;)
		syscall(SYS_exit, 0);
}
