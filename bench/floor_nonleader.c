/*
 * The floor for exec-nonleader-check: its steps with nothing reported. The
 * main thread and worker 0 are sleepers; worker 1 waits until both are seen
 * asleep and re-executes the running file by descriptor with the main
 * thread's ID and its own, so that the exec has to end them both, the main
 * thread among them. The new image compares its IDs and ends its main
 * thread with the kernel's thread exit, as the check's does.
 */
#include "floor_steps.h"

static char *exec_args[4];
static const char *exec_argv0;
static int main_tid;
static int exec_fd = -1;
static struct floor_sleeper sleepers[2];

static void *exec_from_worker(void *arg)
{
	struct floor_sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };

	(void)arg;
	floor_hand_over_ids(exec_args, main_tid);
	floor_exec_from_worker(exec_args, asleep, 2, &exec_fd, exec_argv0);
	return NULL;
}

int main(int argc, char *argv[])
{
	pthread_t worker1;
	const struct floor_start starts[2] = {
		{ floor_sleeper_main, &sleepers[1], &sleepers[1].thread },
		{ exec_from_worker, NULL, &worker1 },
	};

	if (argc > 1) {
		floor_verify(argc, argv);
		floor_end_thread();
	}
	main_tid = floor_main_thread();
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	sleepers[0].thread = pthread_self();
	floor_block_signal();
	floor_start_workers(starts, 2);
	exec_fd = floor_open_self();
	floor_sleeper_main(&sleepers[0]);
	return 1;
}
