// The verifier: the half of the check that runs in the re-executed image.
//
// An exec disarms and deletes the process's POSIX timers, and a signal of
// one of them that is still pending goes with it; the real-time interval
// timer is kept and goes on firing; and a timer that another process has
// on this process's CPU-time clock goes on counting the new image's CPU
// time. The process keeps its ID, now the exec'ing thread's.

#include "exec-timers-check/check.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

#include "common/clock.h"
#include "common/parse_tid.h"
#include "common/report.h"
#include "common/worker_exec.h"
#include "exec-timers-check/counter.h"
#include "exec-timers-check/pending.h"

// The FAIL line's items, each "; "-separated from the one before.
static char differences[1024];



// The old timer, looked for before this image creates any timer: Linux
// goes on numbering the process's timers across an exec, so that a timer
// created afterwards may follow it, or take its number once the numbers
// wrap.
static void look_for_old_timer(int32_t id)
{
	timer_t timer = reinterpret_cast<timer_t>(static_cast<intptr_t>(id));
	struct itimerspec left;

	int found = timer_gettime(timer, &left);
	if (found != 0 && errno != EINVAL)
		die("timer_gettime");
	if (found == 0)
		append_item(differences, sizeof differences, "POSIX timer %d still "
		    "exists, %s (expected EINVAL from timer_gettime)", id,
		    left.it_value.tv_sec != 0 || left.it_value.tv_nsec != 0 ?
		    "armed" : "disarmed");
}

// The old timer's signal, which must not be pending at once, nor come
// again in quiet_periods of its period; and the interval timer, which must
// still be armed and fire meanwhile. One wait for both.
static void watch_signals(bool old_pending_at_once)
{
	struct itimerval interval;
	struct timespec since;

	if (getitimer(ITIMER_REAL, &interval) != 0)
		die("getitimer");
	bool armed = interval.it_interval.tv_sec == 0 &&
	    interval.it_interval.tv_usec == timer_period_ms * 1000;
	if (!armed)
		append_item(differences, sizeof differences, "interval timer %s "
		    "(expected ITIMER_REAL kept, every %ld ms)",
		    interval.it_value.tv_sec != 0 || interval.it_value.tv_usec != 0 ?
		    "rearmed" : "disarmed", timer_period_ms);
	// Its signal may have been pending since before the exec, which
	// kept it: only one that comes after this is the timer's in this
	// image.
	take_pending(interval_signal);
	if (old_pending_at_once)
		take_pending(old_timer_signal);

	clock_gettime(CLOCK_MONOTONIC, &since);
	bool fired = false, old_came = false;
	long old_came_ms = 0;
	for (int polls = 0;; polls++) {
		fired = fired || is_pending(interval_signal);
		if (!old_came && is_pending(old_timer_signal)) {
			old_came = true;
			old_came_ms = elapsed_ms(since);
		}
		bool quiet_long_enough = elapsed_ms(since) >= quiet_periods * timer_period_ms;
		if ((fired || !armed) && quiet_long_enough)
			break;
		if (quiet_long_enough && wait_is_over(polls, since))
			break;
		give_way(since);
	}
	if (old_came)
		append_item(differences, sizeof differences, "SIGUSR1 of the old timer "
		    "pending again %ld ms after the exec (expected none in %d periods "
		    "of %ld ms)", old_came_ms, quiet_periods, timer_period_ms);
	if (armed && !fired)
		append_item(differences, sizeof differences, "SIGALRM of the interval "
		    "timer not pending after %ld ms (expected pending every %ld ms)",
		    elapsed_ms(since), timer_period_ms);
}

// The counter's timer on this process's CPU clock, which must count while
// this image spends CPU.
static void watch_counter(const struct counter *c)
{
	int64_t from = ask_count(c);
	long spent_ms;
	int64_t to = spend_until_counted(c, from, &spent_ms);

	end_counter(c);
	if (to - from < counted_expiries)
		append_item(differences, sizeof differences, "the timer of process %d "
		    "on this process's CPU clock expired %lld times while this image "
		    "spent %ld ms of CPU (expected %lld or more)", static_cast<int>(c->pid),
		    static_cast<long long>(to - from), spent_ms,
		    static_cast<long long>(counted_expiries));
}

void run_timers_verifier(int argc, char *argv[])
{
	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	int32_t timer_id = whole_tid_argument(argv, 3);
	struct counter c = {};
	c.pid = whole_tid_argument(argv, 4);
	int32_t fd = whole_tid_argument(argv, 5);
	if (c.pid <= 0)
		could_not_run("counting process %d, descriptor %d: %s",
		    static_cast<int>(c.pid), fd, nothing_to_check);
	c.fd = fd;
	struct verdict_ids ids = read_worker_exec(argc, argv);

	// At once, before anything else can pass the time.
	bool old_pending_at_once = is_pending(old_timer_signal);
	look_for_old_timer(timer_id);
	if (old_pending_at_once)
		append_item(differences, sizeof differences, "SIGUSR1 of the old timer "
		    "still pending (expected dropped with the timer)");
	watch_signals(old_pending_at_once);
	watch_counter(&c);

	if (differences[0] != '\0')
		fail("exec from thread %d: %s", ids.thread, differences);
	ids.traced = c.pid;
	pass(&ids);
}
