// The launcher: sets up a process with live threads whose main thread
// replaces its image, and hands its thread ID to the new image.

#include "launcher.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "current_tid.h"
#include "die_with.h"
#include "running_program.h"
#include "sleeper.h"

// The vector for execv lives in static storage so that nothing it points to
// is on a stack that the exec is about to tear down.
static char *exec_args[3];
static struct sleeper workers[2];

void run_launcher(char *argv[])
{
	struct sleeper *const asleep[2] = { &workers[0], &workers[1] };
	pthread_attr_t attr;
	int error;

	exec_args[0] = argv[0];
	block_report_signal();

	if ((error = pthread_attr_init(&attr)) != 0)
		die_with("pthread_attr_init\n", error);
	if ((error = pthread_attr_setdetachstate(&attr,
	    PTHREAD_CREATE_JOINABLE)) != 0)
		die_with("pthread_attr_setdetachstate\n", error);

	for (int i = 0; i < 2; i++) {
		printf("Creating thread %d\n", i);
		// Write the line out before its worker starts: a line left in
		// the buffer would be lost in the exec, and once the last
		// worker runs nothing may remain that could block on a full
		// pipe and hold the exec back until the workers wake.
		fflush(stdout);
		if ((error = pthread_create(&workers[i].thread, &attr, sleeper_main,
		    &workers[i])) != 0)
			die_with("pthread_create\n", error);
	}

	int32_t tid = probe_main_thread();
	// Unchecked, a failed allocation would leave a null second argument
	// and the new image would be a launcher again, forever.
	if (asprintf(&exec_args[1], "%d", tid) < 0) {
		perror("asprintf\n");
		exit(1);
	}

	// The exec proves something only with both workers alive in their
	// sleep; the new image keeps the caller's argv[0].
	int self = open_running_program();
	await_sleepers(asleep, 2);
	claim_exec(tid);
	exec_running_program(self, argv[0], exec_args);
}
