// The launcher: maps a process-shared robust mutex into memory it shares
// with a child, has a worker take it and sleep, proves the child blocked
// waiting for it, and re-executes the running program from the main
// thread. The exec must end the worker, and the kernel, walking the ended
// thread's robust list, must mark the mutex's owner dead and wake the
// child: nothing else ever will.

#include "exec-robust-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "common/claim.h"
#include "common/clock.h"
#include "common/current_tid.h"
#include "common/old_threads.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/sleeper.h"
#include "common/task_state.h"
#include "common/timeout_multiplier.h"
#include "common/workers.h"
#include "exec-robust-check/robust.h"

// The vector for execv lives in static storage so that nothing it points to
// is on a stack that the exec is about to tear down; so does the text of
// the time it hands over.
static char *exec_args[7];
static char exec_time_text[24];
static struct sleeper workers[2];
static struct robust_area *area;
// The holder's own thread ID, set before its check-in, which orders it
// before the main thread's reads.
static int32_t holder_tid;
// The child's ends of the two pipes, and the launcher's.
enum { read_end, write_end };
static int go_pipe[2], report_pipe[2];

// Where set_robust_list is missing altogether (qemu-user answers ENOSYS for
// it, since a guest's list means nothing to the host kernel) there are no
// robust futexes to check. A length that no kernel takes makes the probe
// change nothing: a kernel that has the call refuses it with EINVAL.
static void probe_robust_futexes()
{
	long r = syscall(SYS_set_robust_list, nullptr, static_cast<size_t>(0));

	if (r != 0 && errno == ENOSYS)
		does_not_apply("set_robust_list answers ENOSYS: the platform has "
		    "no robust futexes");
}

static void make_shared_mutex()
{
	void *shared = mmap(nullptr, sizeof *area, PROT_READ | PROT_WRITE,
	    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (shared == MAP_FAILED)
		die("mmap");
	area = static_cast<struct robust_area *>(shared);

	pthread_mutexattr_t attributes;
	int error;
	if ((error = pthread_mutexattr_init(&attributes)) != 0)
		die_with("pthread_mutexattr_init", error);
	if ((error = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED)) != 0)
		die_with("pthread_mutexattr_setpshared", error);
	if ((error = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST)) != 0)
		die_with("pthread_mutexattr_setrobust", error);
	if ((error = pthread_mutex_init(&area->mutex, &attributes)) != 0)
		die_with("pthread_mutex_init", error);
	pthread_mutexattr_destroy(&attributes);
}

// The waiting child: told to go once the worker holds the mutex, it says
// where it is and blocks in the lock call until the kernel marks the
// owner dead, or its bound passes, then reports what it got through the
// pipe. It dies with the thread that forked it, the main thread, which
// only an exec or the end of the verdict outlives.
[[noreturn]] static void run_waiter(pid_t parent)
{
	if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
		die_at_once("prctl PR_SET_PDEATHSIG");
	if (getppid() != parent)
		_exit(1);
	close(go_pipe[write_end]);
	close(report_pipe[read_end]);
	char go;
	ssize_t n;
	while ((n = read(go_pipe[read_end], &go, 1)) < 0 && errno == EINTR)
		;
	if (n < 0)
		die_at_once("read");
	if (n == 0)
		_exit(1);

	int32_t tid = current_tid();
	if (tid <= 0)
		die_at_once("gettid");
	int32_t proc_pid = 0;
	proc_thread_ids(&proc_pid);
	struct timespec deadline;
	if (clock_gettime(CLOCK_REALTIME, &deadline) != 0)
		die_at_once("clock_gettime");
	long bound_ms = scaled_bound_ms(waiter_bound_ms);
	deadline.tv_sec += bound_ms / 1000;
	deadline.tv_nsec += (bound_ms % 1000) * 1000000;
	if (deadline.tv_nsec >= 1000000000) {
		deadline.tv_sec++;
		deadline.tv_nsec -= 1000000000;
	}
	__atomic_store_n(&area->waiter_proc_pid, proc_pid, __ATOMIC_RELAXED);
	__atomic_store_n(&area->ready, 1, __ATOMIC_RELEASE);

	struct waiter_report report = {};
	report.lock_result = pthread_mutex_timedlock(&area->mutex, &deadline);
	report.woke_ns = monotonic_ns();
	report.waiter_tid = tid;
	report.owner = static_cast<int32_t>(*lock_word(&area->mutex) & futex_tid_mask);
	if (report.lock_result == EOWNERDEAD)
		report.consistent_result = pthread_mutex_consistent(&area->mutex);
	if (report.lock_result == 0 || report.lock_result == EOWNERDEAD)
		report.unlock_result = pthread_mutex_unlock(&area->mutex);
	if (write(report_pipe[write_end], &report, sizeof report) != sizeof report)
		die_at_once("write");
	_exit(0);
}

// The worker that the exec must end holding the mutex: it takes it, and
// then sleeps as any sleeper does, so that it is asleep, holding it, when
// the exec runs.
[[noreturn]] static void *hold_mutex(void *arg)
{
	int32_t tid = current_tid();
	if (tid <= 0)
		die_at_once("gettid");
	int error = pthread_mutex_lock(&area->mutex);
	if (error != 0) {
		errno = error;
		die_at_once("pthread_mutex_lock");
	}
	holder_tid = tid;
	sleeper_main(arg);
}

// The lock word must name the holder: a C library that took the mutex
// without the kernel's robust protocol would leave nothing for the exec to
// release.
static void confirm_held(const char *when)
{
	uint32_t word = *lock_word(&area->mutex);

	if (static_cast<int32_t>(word & futex_tid_mask) != holder_tid) {
		could_not_run("%s, the robust mutex's lock word is %#x, which does "
		    "not name its holder, thread %d: %s", when, word, holder_tid,
		    nothing_was_checked);
	}
}

// Where /proc is mounted, the child's own stat entry as /proc numbers it;
// -1 where there is none.
static int open_waiter_stat(int32_t proc_pid)
{
	if (proc_pid <= 0 || proc_directory() < 0)
		return -1;
	char path[64];
	snprintf(path, sizeof path, "%d/task/%d/stat", proc_pid, proc_pid);
	int fd = openat(proc_directory(), path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		die("open /proc/PID/task/TID/stat");
	return fd;
}

// Returns once the child is blocked waiting for the mutex: it has checked
// in, it has set the lock word's waiters bit (the last thing either C
// library does before its futex wait), and where /proc is mounted its
// stat entry, which must name it, shows it asleep. A child that ends, or
// does not get there in time, leaves nothing to check.
static void await_waiter(pid_t waiter)
{
	struct timespec since;
	clock_gettime(CLOCK_MONOTONIC, &since);
	int stat_fd = -1;

	for (int polls = 0;; polls++) {
		int status;
		pid_t ended = waitpid(waiter, &status, WNOHANG);
		if (ended < 0)
			die("waitpid");
		if (ended == waiter) {
			could_not_run("the waiter, process %d, ended (status %#x) "
			    "before it waited for the robust mutex: %s", waiter,
			    status, nothing_was_checked);
		}
		if (__atomic_load_n(&area->ready, __ATOMIC_ACQUIRE)) {
			int32_t proc_pid = __atomic_load_n(&area->waiter_proc_pid,
			    __ATOMIC_RELAXED);
			if (stat_fd < 0)
				stat_fd = open_waiter_stat(proc_pid);
			int32_t named = 0;
			char state = stat_fd < 0 ? 'S' : task_state(stat_fd, &named);
			bool waiting = (*lock_word(&area->mutex) & futex_waiters) != 0;
			if (waiting && state == 'S' && (stat_fd < 0 || named == proc_pid))
				break;
		}
		if (wait_is_over(polls, since)) {
			could_not_run("the waiter, process %d, did not come to wait "
			    "for the robust mutex in time: %s", waiter,
			    nothing_was_checked);
		}
		give_way(since);
	}
	if (stat_fd >= 0)
		close(stat_fd);
	if (kill(waiter, 0) != 0)
		die("kill");
}

void run_robust_launcher(char *argv[])
{
	struct sleeper *const asleep[2] = { &workers[0], &workers[1] };
	const struct worker_start starts[2] = {
		{ hold_mutex, &workers[0], &workers[0].thread },
		{ sleeper_main, &workers[1], &workers[1].thread },
	};

	int32_t tid = probe_main_thread();
	probe_robust_futexes();
	exec_args[0] = argv[0];
	block_report_signal();
	make_shared_mutex();
	// The report's read end is the one thing of this that the new image
	// keeps; the rest is the child's.
	if (pipe2(go_pipe, O_CLOEXEC) != 0 || pipe2(report_pipe, O_CLOEXEC) != 0)
		die("pipe2");
	if (fcntl(report_pipe[read_end], F_SETFD, 0) != 0)
		die("fcntl");
	// Nothing buffered may be written twice, by the child as well.
	fflush(stdout);
	pid_t waiter = fork();
	if (waiter < 0)
		die("fork");
	if (waiter == 0)
		run_waiter(tid);
	close(go_pipe[read_end]);
	close(report_pipe[write_end]);

	start_workers(starts, 2);

	hand_over_id(exec_args, 1, tid);
	int self = open_running_program();
	await_sleepers(asleep, 2);
	confirm_held("once its holder was asleep");
	hand_over_id(exec_args, 2, holder_tid);
	hand_over_id(exec_args, 3, waiter);
	hand_over_id(exec_args, 4, report_pipe[read_end]);
	if (write(go_pipe[write_end], "g", 1) != 1)
		die("write");
	await_waiter(waiter);

	// The situation, just before the exec: both workers alive and asleep,
	// the first still the mutex's owner, with the child still waiting.
	await_sleepers(asleep, 2);
	confirm_held("just before the exec");
	await_waiter(waiter);
	snprintf(exec_time_text, sizeof exec_time_text, "%lld",
	    static_cast<long long>(monotonic_ns()));
	exec_args[5] = exec_time_text;
	hand_over_threads();
	claim_exec(tid);
	exec_running_program(self, argv[0], exec_args);
}
