/*
 * The floor for exec-race-check: its steps with nothing reported. The main
 * thread is a sleeper; worker 0 waits until it is seen asleep, both workers
 * meet at a barrier and both re-execute the running file by descriptor at
 * once, each with the main thread's ID, its own and its rival's, so that
 * one exec has to end the main thread and the other racer. Before the
 * workers start, the main thread makes a pipe that every image inherits and
 * names it in the environment; the new image marks it with a byte, compares
 * its IDs, looks for a child that a second image would be, closes its write
 * end, waits for the hang-up and reads its one mark, and ends its main
 * thread with the kernel's thread exit, as the check's does.
 */
#include "floor_steps.h"

#include <poll.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/wait.h>

static char *exec_args[2][5];
static char id_texts[2][3][16];
static const char *exec_argv0;
static int main_tid;
static int racer_tids[2];
static int exec_fd = -1;
static struct floor_sleeper main_sleeper;
static pthread_barrier_t start_line;
static int past_barrier;
static int racing_claim;

static void *race(void *arg)
{
	const int self = (int)(intptr_t)arg, rival = 1 - self;
	struct floor_sleeper *const asleep[1] = { &main_sleeper };
	int error, i;

	racer_tids[self] = floor_tid();
	if (self == 0) {
		floor_await(asleep, 1);
		floor_hand_over_threads();
	}
	error = pthread_barrier_wait(&start_line);
	if (error != 0 && error != PTHREAD_BARRIER_SERIAL_THREAD)
		floor_fail("pthread_barrier_wait");
	/* Both past the barrier, both running, before the execs. */
	__atomic_add_fetch(&past_barrier, 1, __ATOMIC_SEQ_CST);
	while (__atomic_load_n(&past_barrier, __ATOMIC_SEQ_CST) < 2)
		;
	const int ids[3] = { main_tid, racer_tids[self], racer_tids[rival] };
	for (i = 0; i < 3; i++) {
		snprintf(id_texts[self][i], sizeof id_texts[self][i], "%d", ids[i]);
		exec_args[self][i + 1] = id_texts[self][i];
	}
	__atomic_add_fetch(&racing_claim, 1, __ATOMIC_SEQ_CST);
	floor_exec_self(exec_fd, exec_argv0, exec_args[self]);
	return NULL;
}

/* The check's image pipe: made by the launcher, marked and read by the new
 * image. */
static void floor_hand_down_pipe(void)
{
	int ends[2];
	char names[32];

	if (pipe2(ends, 0) != 0)
		floor_fail("pipe2");
	snprintf(names, sizeof names, "%d %d", ends[0], ends[1]);
	if (setenv("FLOOR_RACE_IMAGES", names, 1) != 0)
		floor_fail("setenv");
}

static void floor_one_image(int read_fd, int write_fd)
{
	struct pollfd hang_up = { read_fd, 0, 0 };
	struct stat r, w;
	char marks[64];

	if (fstat(read_fd, &r) != 0 || fstat(write_fd, &w) != 0 || r.st_ino != w.st_ino)
		floor_fail("the image pipe");
	if (close(write_fd) != 0 || poll(&hang_up, 1, 1000) != 1 ||
	    read(read_fd, marks, sizeof marks) != 1)
		floor_fail("one image");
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
		const char *names = getenv("FLOOR_RACE_IMAGES");
		char *end;
		int read_fd, write_fd;

		if (names == NULL)
			floor_fail("the image pipe");
		read_fd = (int)strtol(names, &end, 10);
		write_fd = (int)strtol(end + 1, &end, 10);
		if (write(write_fd, "i", 1) != 1)
			floor_fail("the mark");
		/* The note of a racer whose exec returned. */
		sigset_t pending;
		if (sigpending(&pending) != 0 || sigismember(&pending, SIGXFSZ) == 1)
			floor_fail("sigpending");
		floor_verify(argc, argv);
		if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
			floor_fail("a child");
		floor_one_image(read_fd, write_fd);
		floor_end_thread();
	}
	main_tid = floor_main_thread();
	if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
		floor_fail("a child");
	floor_hand_down_pipe();
	exec_args[0][0] = exec_args[1][0] = argv[0];
	exec_argv0 = argv[0];
	main_sleeper.thread = pthread_self();
	floor_block_signal();
	/* And the note of a racer whose exec returns. */
	sigset_t note;
	sigemptyset(&note);
	sigaddset(&note, SIGXFSZ);
	if (pthread_sigmask(SIG_BLOCK, &note, NULL) != 0)
		floor_fail("pthread_sigmask");
	if (pthread_barrier_init(&start_line, NULL, 2) != 0)
		floor_fail("pthread_barrier_init");
	floor_start_workers(starts, 2);
	exec_fd = floor_open_self();
	floor_sleeper_main(&main_sleeper);
	return 1;
}
