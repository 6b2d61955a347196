/*
 * The floor for exec-robust-check: its steps with nothing reported. The
 * main thread probes set_robust_list, maps a process-shared robust mutex
 * into shared memory, makes the two pipes and forks the waiting child;
 * worker 0 takes the mutex and sleeps, worker 1 sleeps; once both are seen
 * asleep and the lock word names the holder, the child is told to go and
 * blocks in pthread_mutex_timedlock, and the main thread waits until its
 * check-in, the waiters bit and its stat entry (S, naming it) show it
 * there, proves it all again, and re-executes the running file by
 * descriptor. The new image compares its IDs, reads the child's report
 * through the pipe (polled, within the bound), reaps the child and ends its
 * main thread with the kernel's thread exit, as the check's does.
 */
#include "floor_steps.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>

struct area {
	pthread_mutex_t mutex;
	int ready, waiter_proc_pid;
};

struct report {
	int lock_result, consistent_result, unlock_result, waiter_tid, owner;
	int64_t woke_ns;
};

static char *exec_args[7];
static char exec_time[24];
static struct floor_sleeper workers[2];
static struct area *area;
static int holder_tid;
static int go_pipe[2], report_pipe[2];

static volatile uint32_t *lock_word(void)
{
#if defined(__GLIBC__)
	return (volatile uint32_t *)&area->mutex.__data.__lock;
#else
	return (volatile uint32_t *)&area->mutex.__u.__vi[1];
#endif
}

static int64_t now_ns(void)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static void *hold(void *arg)
{
	int tid = (int)syscall(SYS_gettid);

	if (pthread_mutex_lock(&area->mutex) != 0)
		floor_fail("pthread_mutex_lock");
	holder_tid = tid;
	return floor_sleeper_main(arg);
}

static void wait_for_go_then_lock(void)
{
	struct report r = { 0, 0, 0, 0, 0, 0 };
	struct timespec deadline;
	int proc_pid = 0, tid, pid, proc_tid;
	char go;

	prctl(PR_SET_PDEATHSIG, SIGKILL);
	close(go_pipe[1]);
	close(report_pipe[0]);
	if (read(go_pipe[0], &go, 1) != 1)
		_exit(1);
	tid = (int)syscall(SYS_gettid);
	if (floor_kernel_ids(&tid, &pid, &proc_tid, &proc_pid) == 0)
		proc_pid = 0;
	clock_gettime(CLOCK_REALTIME, &deadline);
	deadline.tv_sec += 3;
	__atomic_store_n(&area->waiter_proc_pid, proc_pid, __ATOMIC_RELAXED);
	__atomic_store_n(&area->ready, 1, __ATOMIC_RELEASE);
	r.lock_result = pthread_mutex_timedlock(&area->mutex, &deadline);
	r.woke_ns = now_ns();
	r.waiter_tid = tid;
	r.owner = (int)(*lock_word() & 0x3fffffff);
	if (r.lock_result == EOWNERDEAD)
		r.consistent_result = pthread_mutex_consistent(&area->mutex);
	r.unlock_result = pthread_mutex_unlock(&area->mutex);
	if (write(report_pipe[1], &r, sizeof r) != sizeof r)
		_exit(1);
	_exit(0);
}

static void await_waiter(pid_t waiter)
{
	struct timespec since;
	char path[64];
	int fd = -1, named, status;

	clock_gettime(CLOCK_MONOTONIC, &since);
	for (;;) {
		if (waitpid(waiter, &status, WNOHANG) != 0)
			floor_fail("the waiter");
		if (__atomic_load_n(&area->ready, __ATOMIC_ACQUIRE)) {
			int proc_pid = __atomic_load_n(&area->waiter_proc_pid, __ATOMIC_RELAXED);
			if (fd < 0 && proc_pid > 0) {
				snprintf(path, sizeof path, "%d/task/%d/stat", proc_pid, proc_pid);
				fd = openat(floor_proc_dir(), path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
			}
			if ((*lock_word() & 0x80000000u) != 0 && fd >= 0 &&
			    floor_task_state(fd, &named) == 'S' && named == proc_pid)
				break;
		}
		if (floor_elapsed_ms(&since) > 2000)
			floor_fail("the waiter's wait");
		floor_give_way(&since);
	}
	close(fd);
	if (kill(waiter, 0) != 0)
		floor_fail("kill");
}

static void verify(int argc, char *argv[])
{
	struct pollfd input;
	struct report r;
	int status;
	pid_t waiter = (pid_t)atoi(argv[3]);

	floor_verify(argc, argv);
	input.fd = atoi(argv[4]);
	input.events = POLLIN;
	if (poll(&input, 1, 4000) != 1 || read(input.fd, &r, sizeof r) != sizeof r)
		floor_fail("the report");
	if (waitpid(waiter, &status, 0) != waiter)
		floor_fail("waitpid");
	if (r.woke_ns < atoll(argv[5]) || r.lock_result != EOWNERDEAD ||
	    r.owner != r.waiter_tid || r.consistent_result != 0 || r.unlock_result != 0)
		floor_fail("the release");
}

int main(int argc, char *argv[])
{
	struct floor_sleeper *const asleep[2] = { &workers[0], &workers[1] };
	const struct floor_start starts[2] = {
		{ hold, &workers[0], &workers[0].thread },
		{ floor_sleeper_main, &workers[1], &workers[1].thread },
	};
	pthread_mutexattr_t attributes;
	pid_t waiter;
	int self, tid;

	if (argc > 1) {
		verify(argc, argv);
		floor_end_thread();
	}
	tid = floor_main_thread();
	if (syscall(SYS_set_robust_list, NULL, (size_t)0) == 0 || errno == ENOSYS)
		floor_fail("set_robust_list");
	exec_args[0] = argv[0];
	floor_block_signal();
	area = mmap(NULL, sizeof *area, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (area == MAP_FAILED)
		floor_fail("mmap");
	if (pthread_mutexattr_init(&attributes) != 0 ||
	    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) != 0 ||
	    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) != 0 ||
	    pthread_mutex_init(&area->mutex, &attributes) != 0)
		floor_fail("the mutex");
	pthread_mutexattr_destroy(&attributes);
	if (pipe2(go_pipe, O_CLOEXEC) != 0 || pipe2(report_pipe, O_CLOEXEC) != 0 ||
	    fcntl(report_pipe[0], F_SETFD, 0) != 0)
		floor_fail("pipe2");
	fflush(stdout);
	if ((waiter = fork()) < 0)
		floor_fail("fork");
	if (waiter == 0)
		wait_for_go_then_lock();
	close(go_pipe[0]);
	close(report_pipe[1]);
	floor_start_workers(starts, 2);
	self = floor_open_self();
	floor_await(asleep, 2);
	if ((int)(*lock_word() & 0x3fffffff) != holder_tid)
		floor_fail("the holder");
	if (asprintf(&exec_args[1], "%d", tid) < 0 ||
	    asprintf(&exec_args[2], "%d", holder_tid) < 0 ||
	    asprintf(&exec_args[3], "%d", (int)waiter) < 0 ||
	    asprintf(&exec_args[4], "%d", report_pipe[0]) < 0)
		floor_fail("asprintf");
	if (write(go_pipe[1], "g", 1) != 1)
		floor_fail("write");
	await_waiter(waiter);
	floor_await(asleep, 2);
	if ((int)(*lock_word() & 0x3fffffff) != holder_tid)
		floor_fail("the holder");
	await_waiter(waiter);
	snprintf(exec_time, sizeof exec_time, "%lld", (long long)now_ns());
	exec_args[5] = exec_time;
	floor_hand_over_threads();
	floor_claim_exec();
	floor_exec_self(self, argv[0], exec_args);
	return 1;
}
