/*
 * The floor for exec-zombie-leader-check: its steps with nothing reported.
 * The main thread opens the running file, starts worker 0, a sleeper, and
 * worker 1, and ends with the kernel's thread exit, handing the kernel a word
 * to clear as it ends; worker 1 waits on that word, watches its task
 * state until it is a zombie, waits until worker 0 is seen asleep and
 * re-executes the running file by descriptor, so that the exec has to end
 * worker 0 and take over the ended main thread's ID. The new image compares
 * its IDs, reads its own task state and /proc/self/exe, and ends its main
 * thread with the kernel's thread exit, as the check's does.
 */
#include "floor_steps.h"

#include <limits.h>

static char *exec_args[4];
static const char *exec_argv0;
static int running_file;
static int main_tid;
static int main_running;
static int main_proc_tid;
static struct floor_sleeper worker0;

static int proc_thread_id(void)
{
	char link[64];
	ssize_t n = readlink("/proc/thread-self", link, sizeof link - 1);
	const char *tid;

	if (n <= 0)
		return 0;
	link[n] = '\0';
	tid = strrchr(link, '/');
	return tid != NULL ? atoi(tid + 1) : 0;
}

static void await_main_thread_end(void)
{
	struct timespec start;
	int running;

	for (running = main_tid; running != 0;
	    running = __atomic_load_n(&main_running, __ATOMIC_ACQUIRE))
		syscall(SYS_futex, &main_running, FUTEX_WAIT, running, NULL, NULL, 0);
	if (main_proc_tid == 0)
		return;
	clock_gettime(CLOCK_MONOTONIC, &start);
	for (int polls = 0;; polls++) {
		char state = floor_task_state_of(main_proc_tid);

		if (state == 'Z' || state == 'X' || state == 0)
			return;
		if (polls >= 200 && floor_elapsed_ms(&start) >= 2000)
			floor_fail("the wait for the main thread's end");
		floor_give_way(&start);
	}
}

static void *exec_after_main_exit(void *arg)
{
	struct floor_sleeper *const asleep[1] = { &worker0 };

	(void)arg;
	floor_hand_over_ids(exec_args, main_tid);
	await_main_thread_end();
	floor_exec_from_worker(exec_args, asleep, 1, &running_file, exec_argv0);
	return NULL;
}

static void verify(int argc, char *argv[])
{
	char link[64], exe[PATH_MAX];
	ssize_t n;
	const char *task;
	char state;

	floor_verify(argc, argv);
	n = readlink("/proc/thread-self", link, sizeof link - 1);
	if (n <= 0)
		floor_fail("readlink /proc/thread-self");
	link[n] = '\0';
	if ((task = strstr(link, "/task/")) == NULL ||
	    atoi(link) != atoi(task + strlen("/task/")))
		floor_fail("the main thread in /proc");
	state = floor_task_state_of(atoi(link));
	if (state == 0 || state == 'Z' || state == 'X')
		floor_fail("the task state");
	if (readlink("/proc/self/exe", exe, sizeof exe) < 0)
		floor_fail("readlink /proc/self/exe");
}

int main(int argc, char *argv[])
{
	pthread_t worker1;
	const struct floor_start starts[2] = {
		{ floor_sleeper_main, &worker0, &worker0.thread },
		{ exec_after_main_exit, NULL, &worker1 },
	};

	if (argc > 1) {
		verify(argc, argv);
		floor_end_thread();
	}
	main_tid = floor_main_thread();
	main_proc_tid = proc_thread_id();
	main_running = main_tid;
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	running_file = floor_open_self();
	floor_block_signal();
	floor_start_workers(starts, 2);
	syscall(SYS_set_tid_address, &main_running);
	floor_end_thread();
}
