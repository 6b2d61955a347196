/*
 * The floor for exec-race-check: its steps with nothing reported. The main
 * thread is a sleeper; worker 0 waits until it is seen asleep, both workers
 * meet at a barrier and both re-execute the running file by descriptor at
 * once, each with the main thread's ID, its own and its rival's, so that
 * one exec has to end the main thread and the other racer. The new image
 * compares its IDs, looks for a child that a second image would be, and
 * ends its main thread with pthread_exit, as the check's does.
 */
#include "floor_steps.h"

#include <stdint.h>
#include <sys/wait.h>

static char *exec_args[2][5];
static char id_texts[2][3][16];
static const char *exec_argv0;
static int main_tid;
static int racer_tids[2];
static int exec_fd = -1;
static struct floor_sleeper main_sleeper;
static pthread_barrier_t start_line;
static int racing_claim;

static void *race(void *arg)
{
	const int self = (int)(intptr_t)arg, rival = 1 - self;
	struct floor_sleeper *const asleep[1] = { &main_sleeper };
	int error, i;

	racer_tids[self] = floor_tid();
	if (self == 0)
		floor_await(asleep, 1);
	error = pthread_barrier_wait(&start_line);
	if (error != 0 && error != PTHREAD_BARRIER_SERIAL_THREAD)
		floor_fail("pthread_barrier_wait");
	const int ids[3] = { main_tid, racer_tids[self], racer_tids[rival] };
	for (i = 0; i < 3; i++) {
		snprintf(id_texts[self][i], sizeof id_texts[self][i], "%d", ids[i]);
		exec_args[self][i + 1] = id_texts[self][i];
	}
	__atomic_add_fetch(&racing_claim, 1, __ATOMIC_SEQ_CST);
	floor_exec_self(exec_fd, exec_argv0, exec_args[self]);
	return NULL;
}

int main(int argc, char *argv[])
{
	pthread_t workers[2];
	const struct floor_start starts[2] = {
		{ race, (void *)(intptr_t)0, &workers[0] },
		{ race, (void *)(intptr_t)1, &workers[1] },
	};
	siginfo_t info;

	if (argc > 1) {
		floor_verify(argc, argv);
		if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
			floor_fail("a child");
		pthread_exit(NULL);
	}
	main_tid = floor_main_thread();
	if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
		floor_fail("a child");
	exec_args[0][0] = exec_args[1][0] = argv[0];
	exec_argv0 = argv[0];
	main_sleeper.thread = pthread_self();
	floor_block_signal();
	if (pthread_barrier_init(&start_line, NULL, 2) != 0)
		floor_fail("pthread_barrier_init");
	floor_start_workers(starts, 2);
	exec_fd = floor_open_self();
	floor_sleeper_main(&main_sleeper);
	return 1;
}
