// The launcher: the main thread sleeps while two workers meet at a barrier
// and re-execute the running program at the same moment. Each hands the new
// image the main thread's ID, its own and its rival's, so that the image
// that runs can say whose exec it is and that it was one of the two.

#include "exec-race-check/check.h"

#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/current_tid.h"
#include "common/old_threads.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"
#include "common/workers.h"
#include "exec-race-check/images.h"

// Set by the main thread before the workers start and read by them. The
// vectors and their texts live in static storage so that nothing they point
// to is on a stack that an exec is about to tear down.
static const char *exec_argv0;
static int32_t main_tid;
// The running file, opened by the main thread while the workers start, and
// read by them only past the barrier, which orders it before their reads.
static int exec_fd = -1;
// The main thread: asleep while the workers exec.
static struct sleeper main_sleeper;
static pthread_barrier_t start_line;
// How many racers have got past the barrier. Each then spins until both
// have: the barrier lets the last to arrive go on at once and wakes the
// other, a scheduler wake-up later (tens of microseconds on a virtual
// machine), by when the first exec has often done the work that the second
// must race.
static int past_barrier;
// Each racer's own ID, written before the barrier and read by its rival
// only past it.
static int32_t racer_tids[2];
// Each racer's vector: argv[0], the main thread's ID, its own, its rival's.
static char *exec_args[2][5];
static char id_texts[2][3][16];

// Returns once both racers have called it, both running. On one processor
// the spin yields now and then, so that the other racer gets to run at all;
// seldom, since under a tracer each yield is a stop.
static void wait_for_rival()
{
	__atomic_add_fetch(&past_barrier, 1, __ATOMIC_SEQ_CST);
	for (unsigned spins = 1; __atomic_load_n(&past_barrier, __ATOMIC_SEQ_CST) < 2; spins++)
		if (spins % 65536 == 0)
			sched_yield();
}

// A worker: one of the two threads whose execs race.
[[noreturn]] static void *race(void *arg)
{
	const int self = static_cast<int>(reinterpret_cast<intptr_t>(arg));
	const int rival = 1 - self;
	struct sleeper *const asleep[1] = { &main_sleeper };
	int error;

	racer_tids[self] = probe_tid();
	// One racer proves the main thread asleep; the barrier then proves
	// that both racers are alive, as neither gets past it alone.
	if (self == 0)
		await_sleepers(asleep, 1);
	error = pthread_barrier_wait(&start_line);
	if (error != 0 && error != PTHREAD_BARRIER_SERIAL_THREAD)
		die_with("pthread_barrier_wait", error);
	// Every thread of the image is there by then. The hand-over changes
	// the environment, which no other thread may read meanwhile: the
	// rival is spinning in wait_for_rival, which reads none, and goes on
	// only once this racer has done and comes there too.
	if (self == 0)
		hand_over_threads();
	wait_for_rival();

	// From here on neither racer waits for the other: the few steps to
	// the exec are the same for both.
	const int32_t ids[3] = { main_tid, racer_tids[self], racer_tids[rival] };
	for (int i = 0; i < 3; i++) {
		snprintf(id_texts[self][i], sizeof id_texts[self][i], "%d", ids[i]);
		exec_args[self][i + 1] = id_texts[self][i];
	}
	claim_racing_exec(main_tid, ids[1], ids[2]);
	exec_running_program(exec_fd, exec_argv0, exec_args[self]);
}

// An image that runs in a child of this process, as a second exec that
// went to another process would, shows in the new image only as a child it
// never made: a child that is here already would hide it.
static void refuse_children()
{
	siginfo_t info;

	if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
		fprintf(stderr, "%s: the process already has a child, which would "
		    "hide a second image: nothing was checked\n", program_name);
		exit(1);
	}
}

void run_race_launcher(char *argv[])
{
	pthread_t workers[2];
	const struct worker_start starts[2] = {
		{ race, reinterpret_cast<void *>(intptr_t{ 0 }), &workers[0] },
		{ race, reinterpret_cast<void *>(intptr_t{ 1 }), &workers[1] },
	};
	int error;

	// The main thread's ID is the process ID, the one the new image must
	// have; it is read before any other thread exists.
	main_tid = probe_main_thread();
	refuse_children();
	// And one that runs anywhere else holds what each image inherits.
	hand_down_image_pipe();
	// The new image keeps the caller's argv[0].
	exec_args[0][0] = exec_args[1][0] = argv[0];
	exec_argv0 = argv[0];
	main_sleeper.thread = pthread_self();
	block_report_signal();
	block_signal(returned_exec_signal);
	if ((error = pthread_barrier_init(&start_line, nullptr, 2)) != 0)
		die_with("pthread_barrier_init", error);

	start_workers(starts, 2);

	// The main thread must be alive and asleep when the workers exec; if
	// it ever wakes, the execs left it behind or never came, and it says
	// so.
	exec_fd = open_running_program();
	sleeper_main(&main_sleeper);
}
