#include "common/clock.h"

#include <sched.h>
#include <sys/select.h>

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
