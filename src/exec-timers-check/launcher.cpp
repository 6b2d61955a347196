// The launcher: gives the process a POSIX timer whose signal is left
// pending, a real-time interval timer, and a child whose timer counts this
// process's CPU time; proves each of them fires; and has worker 1 exec
// while the main thread and worker 0 sleep.
//
// The signals are blocked, the counting process forked and both timers
// armed by the main thread before any other thread exists, so that the
// signals are blocked in every thread. The proof that each timer fires is
// worker 1's, once the sleepers are asleep, and the last thing before its
// exec: the main thread waits in no way but its sleep, and what the new
// image must find gone or kept was in place when the exec ran. It takes
// milliseconds of the sleepers' five seconds.

#include "exec-timers-check/check.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "common/claim.h"
#include "common/clock.h"
#include "common/current_tid.h"
#include "common/old_threads.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/sleeper.h"
#include "common/workers.h"
#include "exec-timers-check/counter.h"
#include "exec-timers-check/pending.h"

// Set by the main thread before the workers start, and read by worker 1
// alone. The vector lives in static storage so that nothing it points to
// is on a stack that the exec is about to tear down.
static char *exec_args[7];
static const char *exec_argv0;
static int32_t main_tid;
// The running file, opened by the main thread while worker 1 starts, and
// read by worker 1 only once the main thread is asleep.
static int exec_fd = -1;
// The main thread and worker 0: asleep while worker 1 execs.
static struct sleeper sleepers[2];
static timer_t old_timer;
static struct counter counter;

// A timer's interval is as it was set.
static bool is_period(const struct timeval &interval)
{
	return interval.tv_sec == 0 && interval.tv_usec == timer_period_ms * 1000;
}

static bool is_period(const struct timespec &interval)
{
	return interval.tv_sec == 0 && interval.tv_nsec == timer_period_ms * 1000000;
}



// What must be in place at the exec is not: the situation under test never
// came about, which is not a verdict on the exec.
[[noreturn]] static void not_in_place(const char *what)
{
	claim_report();
	could_not_run("%s: %s", what, nothing_was_checked);
}

// A POSIX timer the platform does not have at all leaves nothing to check
// here; any other refusal is a set-up call that failed.
static void create_old_timer()
{
	struct sigevent event = {};
	struct itimerspec every = {};

	event.sigev_notify = SIGEV_SIGNAL;
	event.sigev_signo = old_timer_signal;
	if (timer_create(CLOCK_MONOTONIC, &event, &old_timer) != 0) {
		if (errno == ENOSYS)
			does_not_apply("no POSIX timers (timer_create: %s)", strerror(errno));
		die("timer_create");
	}
	// The new image is handed the kernel's ID, which the C library's
	// timer_t holds as a number for a timer that signals: anything else
	// names nothing the new image could look for.
	intptr_t id = reinterpret_cast<intptr_t>(old_timer);
	if (id < 0 || id > INT32_MAX)
		not_in_place("timer_create gave no kernel timer ID");
	every.it_value.tv_nsec = timer_period_ms * 1000000;
	every.it_interval = every.it_value;
	if (timer_settime(old_timer, 0, &every, nullptr) != 0)
		die("timer_settime");
}

// Arms the real-time interval timer every timer_period_ms, first after
// first_ms.
static void arm_interval_timer(long first_ms)
{
	struct itimerval every = {};

	every.it_interval.tv_usec = timer_period_ms * 1000;
	every.it_value.tv_usec = first_ms * 1000;
	if (setitimer(ITIMER_REAL, &every, nullptr) != 0)
		die("setitimer");
}

// Waits until both timers' signals are pending: each timer fires. Neither
// is taken off: the old timer's must be pending at the exec, and the
// interval timer's is taken off by the new image before it waits for one
// of its own.
static void await_both_signals()
{
	struct timespec since;

	clock_gettime(CLOCK_MONOTONIC, &since);
	for (int polls = 0; !is_pending(old_timer_signal) || !is_pending(interval_signal);
	    polls++) {
		if (wait_is_over(polls, since)) {
			bool old_fired = is_pending(old_timer_signal);
			char what[160];
			snprintf(what, sizeof what, "%s of the %s is not pending %ld ms "
			    "after it was armed", old_fired ? "SIGALRM" : "SIGUSR1",
			    old_fired ? "interval timer" : "POSIX timer", elapsed_ms(since));
			not_in_place(what);
		}
		give_way(since);
	}
}

// The counting process's timer counts this process's CPU time.
static void prove_counting()
{
	int64_t count = ask_count(&counter);
	long spent_ms;
	int64_t counted = spend_until_counted(&counter, count, &spent_ms);

	if (counted - count < counted_expiries) {
		char what[200];
		snprintf(what, sizeof what, "the timer of process %d on this process's CPU "
		    "clock expired %lld times while it spent %ld ms of CPU",
		    static_cast<int>(counter.pid), static_cast<long long>(counted - count),
		    spent_ms);
		not_in_place(what);
	}
}

// Worker 1: the thread whose exec must delete the old timer and keep the
// rest.
[[noreturn]] static void *exec_from_worker(void *)
{
	struct sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	int32_t tid = probe_tid();
	struct itimerspec left;
	struct itimerval interval;

	hand_over_id(exec_args, 1, main_tid);
	hand_over_id(exec_args, 2, tid);
	hand_over_id(exec_args, 3, static_cast<int32_t>(reinterpret_cast<intptr_t>(old_timer)));
	hand_over_id(exec_args, 4, static_cast<int32_t>(counter.pid));
	hand_over_id(exec_args, 5, counter.fd);
	await_sleepers(asleep, 2);

	prove_counting();
	await_both_signals();
	if (timer_gettime(old_timer, &left) != 0)
		die("timer_gettime");
	if (!is_period(left.it_interval))
		not_in_place("the POSIX timer is no longer armed");
	if (!is_pending(old_timer_signal))
		not_in_place("SIGUSR1 of the POSIX timer is no longer pending");
	if (getitimer(ITIMER_REAL, &interval) != 0)
		die("getitimer");
	if (!is_period(interval.it_interval))
		not_in_place("the interval timer is no longer armed");
	// Each timer that must go on after the exec, armed anew so that it is
	// running when the exec comes, not waiting for its signal to be
	// taken.
	rearm_counter(&counter);
	take_pending(interval_signal);
	arm_interval_timer(interval_rearm_ms);
	hand_over_threads();
	claim_exec(main_tid);
	exec_running_program(exec_fd, exec_argv0, exec_args);
}

void run_timers_launcher(char *argv[])
{
	pthread_t worker1;
	const struct worker_start starts[2] = {
		{ sleeper_main, &sleepers[1], &sleepers[1].thread },
		{ exec_from_worker, nullptr, &worker1 },
	};

	// The main thread's ID is the process ID, the one the new image must
	// have; it is read before any other thread exists.
	main_tid = probe_main_thread();
	// The new image keeps the caller's argv[0].
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	sleepers[0].thread = pthread_self();
	block_report_signal();
	block_signal(old_timer_signal);
	block_signal(interval_signal);

	// The counter first, before any output, which its copy of the
	// buffer would otherwise hold, and before any timer of this process
	// exists, which its copy would not inherit anyway.
	counter = start_counter(main_tid);
	// Its first answer says that it is set up: a counter that could not
	// arm its timer has said why, alone, and ends the run with its status.
	ask_count(&counter);
	create_old_timer();
	arm_interval_timer(timer_period_ms);

	start_workers(starts, 2);
	// The main thread must be alive and asleep when worker 1 execs, as
	// worker 0 is; if it ever wakes, the exec left it behind or never
	// came, and it says so. Its check-in orders exec_fd before worker 1's
	// read of it.
	exec_fd = open_running_program();
	sleeper_main(&sleepers[0]);
}
