#include "common/clock.h"

#include <errno.h>
#include <sched.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

void nap(time_t seconds)
{
	struct timeval interval = { seconds, 0 };

	select(0, nullptr, nullptr, nullptr, &interval);
}

long elapsed_ms(const struct timespec &since)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return (now.tv_sec - since.tv_sec) * 1000L +
	    (now.tv_nsec - since.tv_nsec) / 1000000L;
}

bool wait_is_over(int polls, const struct timespec &since)
{
	return polls >= 200 && elapsed_ms(since) >= 2000;
}

void give_way(const struct timespec &since)
{
	if (elapsed_ms(since) < 5) {
		sched_yield();
	} else {
		struct timespec tick = { 0, 1000000 };
		nanosleep(&tick, nullptr);
	}
}

void await_change(int *word, int seen)
{
	// The layout SYS_futex reads on every processor: two longs, which
	// on a 32-bit one are its old 32-bit time, whatever time_t the C
	// library's own struct timespec has.
	struct {
		long seconds, nanoseconds;
	} tick = { 0, 1000000 };

	// A wake, a word already changed (EAGAIN), the tick over
	// (ETIMEDOUT) or a signal all end it alike: the caller looks again.
	// A platform without the call still waits the tick, rather than
	// spin against the thread it waits for.
	if (syscall(SYS_futex, word, futex_wait | futex_private_flag, seen, &tick, nullptr, 0) != 0 &&
	    errno != EAGAIN && errno != ETIMEDOUT && errno != EINTR) {
		struct timespec pause = { 0, 1000000 };
		nanosleep(&pause, nullptr);
	}
}

void wake_waiters(int *word)
{
	// One thread awaits the sleepers of a process.
	(void)syscall(SYS_futex, word, futex_wake | futex_private_flag, 1, nullptr, nullptr, 0);
}
