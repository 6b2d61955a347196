// The sleepers: proven alive and asleep when the exec runs, and never
// silent if the exec leaves them behind.

#include "common/sleeper.h"

#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include "common/claim.h"
#include "common/clock.h"
#include "common/task_state.h"

// Guards what each sleeper tells of itself. A lock, not atomics, because it
// is what race detectors such as helgrind see as ordering, and they must
// see the check race on nothing. No thread holds it across a system call,
// so none can be killed (by a seccomp filter) while holding it.
static pthread_mutex_t sleepers_lock = PTHREAD_MUTEX_INITIALIZER;

void sleeper_check_in(struct sleeper *self)
{
	// The thread's own entry in /proc, opened by the thread itself: it
	// names this thread whatever PID namespace /proc belongs to, and the
	// exec'ing thread reads it with one call. -1 where there is no /proc.
	int stat_fd = open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC);

	pthread_mutex_lock(&sleepers_lock);
	self->stat_fd = stat_fd;
	self->ready = true;
	pthread_mutex_unlock(&sleepers_lock);
}

void *sleeper_main(void *arg)
{
	sleeper_check_in(static_cast<struct sleeper *>(arg));
	// Long enough that the sleepers are still asleep when the exec runs.
	nap(5);

	// No correct run gets here: the exec ends this thread first.
	report_returned(nullptr, 0);
}

void await_sleepers(struct sleeper *const sleepers[], int count)
{
	char states[32];

	for (int i = 0; i < count; i++)
		states[i] = 'S';
	await_states(sleepers, states, count);
}

void await_states(struct sleeper *const sleepers[], const char states[], int count)
{
	// Which sleepers /proc (or, without it, the check-in) has shown
	// asleep: a thread asleep in its select stays there until the exec,
	// and reading its state again would only cost time.
	uint32_t seen_asleep = 0;
	// Which of those had no /proc to ask, and so are only checked in.
	uint32_t unseen = 0;
	struct timespec start;

	clock_gettime(CLOCK_MONOTONIC, &start);
	for (int polls = 0;; polls++) {
		int ready = 0;
		for (int i = 0; i < count; i++) {
			struct sleeper *s = sleepers[i];
			// The kernel clears a thread's ID word when it
			// ends, whether or not it ran its own exit, and
			// that is what makes it joinable: the one proof
			// that works without /proc, and the proof that a
			// sleeper seen asleep is still there.
			if (pthread_tryjoin_np(s->thread, nullptr) == 0)
				report_missing();
			pthread_mutex_lock(&sleepers_lock);
			ready += s->ready;
			pthread_mutex_unlock(&sleepers_lock);
		}
		// Only once every sleeper has checked in is /proc worth asking.
		for (int i = 0; ready == count && i < count; i++) {
			struct sleeper *s = sleepers[i];
			if ((seen_asleep & 1u << i) != 0)
				continue;
			pthread_mutex_lock(&sleepers_lock);
			int fd = s->stat_fd;
			pthread_mutex_unlock(&sleepers_lock);
			// A thread killed on its way into the sleep is
			// gone from /proc, or a zombie if it is the main
			// thread; one still on its way reads 'R', or 't'
			// while a tracer holds it.
			if (fd < 0) {
				seen_asleep |= 1u << i;
				unseen |= 1u << i;
				continue;
			}
			// A spinner reads 'R' from its check-in on: it makes
			// no system call on its way into the loop.
			char state = task_state(fd);
			if (state == states[i])
				seen_asleep |= 1u << i;
			else if (state == 0 || state == 'Z' || state == 'X')
				report_missing();
		}
		if (seen_asleep == (1u << count) - 1 && unseen == 0)
			return;
		if (seen_asleep == (1u << count) - 1) {
			// Without /proc a sleeper that checked in may still be
			// on its way into the sleep, where a sandbox could kill
			// it: give it the time to get there and end, and look
			// again. An exec'ing thread already waiting here would
			// otherwise catch every sleeper in that instant.
			struct timespec settle = { 0, 20000000 };
			nanosleep(&settle, nullptr);
			for (int i = 0; i < count; i++)
				if (pthread_tryjoin_np(sleepers[i]->thread, nullptr) == 0)
					report_missing();
			return;
		}
		if (wait_is_over(polls, start))
			report_missing();
		// A sleeper is usually a few microseconds from its sleep.
		give_way(start);
	}
}

