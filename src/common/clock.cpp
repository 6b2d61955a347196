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
	if (syscall(SYS_futex, word, futex_wait | futex_private_flag, seen, &tick, nullptr, 0) == 0)
		return;
	if (errno == EAGAIN)
		sched_yield();
	else if (errno != ETIMEDOUT && errno != EINTR) {
		struct timespec pause = { 0, 1000000 };
		nanosleep(&pause, nullptr);
	}
}

void add_and_wake(int *word)
{
	// The operation on the second word: add 1 (FUTEX_OP_ADD, 1), and wake
	// its one waiter if the old value was at least 0 (FUTEX_OP_CMP_GE, 0),
	// which a count always is. No waiter on the first, the same word.
	const int add_one_then_wake = 1 << 28 | 5 << 24 | 1 << 12 | 0;
	const long waiters = 1; // passed where a wait takes its timeout

	(void)syscall(SYS_futex, word, futex_wake_op | futex_private_flag, 0,
	    reinterpret_cast<void *>(waiters), word, add_one_then_wake);
}
