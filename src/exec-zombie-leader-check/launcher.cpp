// The launcher: starts a sleeping worker and an exec'ing one, and ends the
// main thread alone; the exec'ing worker waits until the main thread has
// really ended, so that the process's leader is a zombie when the exec runs,
// and hands the new image the old main thread's ID and its own.

#include "exec-zombie-leader-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "common/current_tid.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/claim.h"
#include "common/clock.h"
#include "common/sleeper.h"
#include "common/worker_exec.h"
#include "common/workers.h"
#include "common/task_state.h"

// Set by the main thread before worker 1 starts and read only by it. The
// vector lives in static storage so that nothing it points to is on a stack
// that is gone (the main thread's) or about to be torn down.
static char *exec_args[4];
static const char *exec_argv0;
// The running file, opened by the main thread: once it has ended,
// /proc/self/exe names its zombie's file, which is none.
static int running_file;
static int32_t main_tid;
// The main thread's ID while it runs; the kernel clears it, and wakes
// worker 1's futex wait on it, as the thread ends.
static int main_running;
// The main thread's ID as the mounted /proc numbers it; 0 without /proc.
static int32_t main_proc_tid;
// Worker 0: asleep while worker 1 execs.
static struct sleeper worker0;

// Returns once the main thread has ended in the kernel. It ends by the
// kernel's thread exit (end_this_thread), after handing the kernel
// main_running as the word to clear and wake as it ends
// (set_tid_address), and that is the join: the word glibc's pthread_join
// waits on is the same kind of word, while musl's join waits for a mark
// that only its own pthread_exit sets. The kernel clears the word before
// the thread's last steps, so where /proc is mounted the thread's state is
// then watched until it is a zombie, or gone. A check that exec'd while the
// main thread still ran would be exec-nonleader-check's, and its pass would
// prove nothing here.
static void await_main_thread_end()
{
	struct timespec start;
	int running;

	// Not a private wait: the kernel's wake at a thread's end is a
	// shared one, which a private wait does not hear. One call at least,
	// where the word is already clear too (the kernel then says EAGAIN at
	// once), so that a platform whose wait fails is reported on every
	// run, not only where the main thread was slow to end.
	for (running = main_tid; running != 0;
	    running = __atomic_load_n(&main_running, __ATOMIC_ACQUIRE))
		if (syscall(SYS_futex, &main_running, futex_wait, running,
		    nullptr, nullptr, 0) != 0 && errno != EAGAIN && errno != EINTR)
			die_at_once("futex");
	if (main_proc_tid == 0)
		return;
	clock_gettime(CLOCK_MONOTONIC, &start);
	for (int polls = 0;; polls++) {
		char state = task_state_of(main_proc_tid);
		if (state == 'Z' || state == 'X' || state == 0)
			return;
		if (wait_is_over(polls, start)) {
			could_not_run("the main thread was joined but still runs "
			    "(task state %c): %s", state, nothing_was_checked);
		}
		give_way(start);
	}
}

// Worker 1: the thread that execs once the main thread is gone.
[[noreturn]] static void *exec_after_main_exit(void *)
{
	struct sleeper *const asleep[1] = { &worker0 };
	int32_t tid = probe_tid();

	await_main_thread_end();
	exec_from_worker(exec_args, main_tid, tid, asleep, 1, &running_file, exec_argv0);
}

void run_zombie_leader_launcher(char *argv[])
{
	pthread_t worker1;
	const struct worker_start starts[2] = {
		{ sleeper_main, &worker0, &worker0.thread },
		{ exec_after_main_exit, nullptr, &worker1 },
	};

	// The main thread's ID is the process ID, the one the new image must
	// have; it is read before any other thread exists.
	main_tid = probe_main_thread();
	main_proc_tid = proc_thread_ids(nullptr);
	main_running = main_tid;
	// The new image keeps the caller's argv[0].
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	running_file = open_running_program();
	block_report_signal();

	start_workers(starts, 2);

	// The main thread alone ends; the process lives on in its workers,
	// with a zombie for its leader, until worker 1's exec. From here on
	// the kernel clears main_running as this thread ends, in place of the
	// C library's word, which no one waits for.
	syscall(SYS_set_tid_address, &main_running);
	end_this_thread();
}
