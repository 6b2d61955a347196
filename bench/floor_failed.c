/*
 * The floor for exec-failed-check: its steps with nothing reported. The
 * main thread makes two memfds of text (one without execute permission)
 * and a pair of pipes for itself and for worker 0, starts worker 0 and
 * worker 1, and answers requests on its pipe, as worker 0 does. Worker 1
 * asks both for their thread IDs, execs a missing file and each memfd,
 * asking both again after each, then tells both to sleep, waits until both
 * are seen asleep and re-executes the running file by descriptor. The new
 * image compares its IDs and ends its main thread with the kernel's thread exit, as
 * the check's does.
 */
#include "floor_steps.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>

static char *exec_args[4];
static const char *exec_argv0;
static int main_tid;
static int exec_fd = -1;
static struct floor_sleeper sleepers[2];
static int requests[2][2], answers[2][2];
static int files[2];
static char *failing[] = { NULL, "failed-exec", NULL };

static void answer(int who)
{
	struct pollfd p = { requests[who][0], POLLIN, 0 };
	char asked;
	int tid;

	while (poll(&p, 1, 3000) == 1 && read(requests[who][0], &asked, 1) == 1 &&
	    asked == 'i') {
		tid = floor_tid();
		if (write(answers[who][1], &tid, sizeof tid) != sizeof tid)
			floor_fail("write");
	}
	floor_sleeper_main(&sleepers[who]);
}

static void *worker0(void *arg)
{
	(void)arg;
	answer(1);
	return NULL;
}

static void ask_all(void)
{
	char ask = 'i';
	int tid;

	for (int who = 0; who < 2; who++) {
		struct pollfd p = { answers[who][0], POLLIN, 0 };
		if (write(requests[who][1], &ask, 1) != 1 || poll(&p, 1, 1000) != 1 ||
		    read(answers[who][0], &tid, sizeof tid) != sizeof tid)
			floor_fail("an answer");
	}
}

static void *worker1(void *arg)
{
	struct floor_sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	int tid = floor_tid();
	char sleep_now = 's';

	(void)arg;
	if (asprintf(&exec_args[1], "%d", main_tid) < 0 ||
	    asprintf(&exec_args[2], "%d", tid) < 0)
		floor_fail("asprintf");
	ask_all();
	syscall(SYS_execve, "/nonexistent/exec-failed-check", failing, environ);
	ask_all();
	for (int i = 0; i < 2; i++) {
		syscall(SYS_execveat, files[i], "", failing, environ, AT_EMPTY_PATH);
		ask_all();
	}
	for (int who = 0; who < 2; who++)
		if (write(requests[who][1], &sleep_now, 1) != 1)
			floor_fail("write");
	floor_await(asleep, 2);
	floor_hand_over_threads();
	floor_claim_exec();
	floor_exec_self(exec_fd, exec_argv0, exec_args);
	return NULL;
}

int main(int argc, char *argv[])
{
	static const char junk[] = "no loader accepts this\n";
	pthread_t worker1_thread;
	const struct floor_start starts[2] = {
		{ worker0, NULL, &sleepers[1].thread },
		{ worker1, NULL, &worker1_thread },
	};

	if (argc > 1) {
		floor_verify(argc, argv);
		floor_end_thread();
	}
	main_tid = floor_main_thread();
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	failing[0] = argv[0];
	sleepers[0].thread = pthread_self();
	floor_block_signal();
	for (int i = 0; i < 2; i++) {
		files[i] = memfd_create("floor", MFD_CLOEXEC | (i == 1 ? 0x0010U : 0));
		if (files[i] < 0 || write(files[i], junk, sizeof junk - 1) < 0 ||
		    fchmod(files[i], i == 0 ? 0600 : 0700) != 0 ||
		    pipe2(requests[i], O_CLOEXEC) != 0 || pipe2(answers[i], O_CLOEXEC) != 0)
			floor_fail("set-up");
	}
	floor_start_workers(starts, 2);
	exec_fd = floor_open_self();
	answer(0);
	return 1;
}
