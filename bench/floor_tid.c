/*
 * The floor for exec-tid-check: its steps with nothing reported. The main
 * thread starts two sleepers, waits until both are seen asleep and
 * re-executes the running file by descriptor with its thread ID; the new
 * image compares its IDs with it and ends its main thread, as the check's
 * does, with pthread_exit.
 */
#include "floor_steps.h"

static char *exec_args[3];
static struct floor_sleeper workers[2];

int main(int argc, char *argv[])
{
	struct floor_sleeper *const asleep[2] = { &workers[0], &workers[1] };
	const struct floor_start starts[2] = {
		{ floor_sleeper_main, &workers[0], &workers[0].thread },
		{ floor_sleeper_main, &workers[1], &workers[1].thread },
	};
	int self;

	if (argc > 1) {
		floor_verify(argc, argv);
		pthread_exit(NULL);
	}
	exec_args[0] = argv[0];
	floor_block_signal();
	floor_start_workers(starts, 2);
	if (asprintf(&exec_args[1], "%d", floor_main_thread()) < 0)
		floor_fail("asprintf");
	self = floor_open_self();
	floor_await(asleep, 2);
	floor_hand_over_threads();
	floor_claim_exec();
	floor_exec_self(self, argv[0], exec_args);
	return 1;
}
