// The sleepers: proven alive and asleep when the exec runs, and never
// silent if the exec leaves them behind.

#include "common/sleeper.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "common/claim.h"
#include "common/clock.h"
#include "common/report.h"
#include "common/task_state.h"

// Guards what each sleeper tells of itself. A lock, not atomics, because it
// is what race detectors such as helgrind see as ordering, and they must
// see the check race on nothing. No thread holds it across a system call,
// so none can be killed (by a seccomp filter) while holding it.
static pthread_mutex_t sleepers_lock = PTHREAD_MUTEX_INITIALIZER;
// How many sleepers have checked in: the count under the lock, and the
// word that the kernel adds to as each begins its check-in and wakes the
// awaiting thread on (add_and_wake), so that it sleeps until then rather
// than spin. No thread of the program touches the word.
static int check_ins;
static int check_in_word;

void sleeper_check_in(struct sleeper *self)
{
	// The thread's own entry in /proc, found by the thread itself and
	// opened by its numbers from the /proc directory, through no link:
	// it names this thread whatever PID namespace /proc belongs to, and
	// the exec'ing thread reads it with one call. The IDs come from
	// /proc, not gettid, so that a sleeper makes no call that a filter
	// meant for the main thread's probe would meet. -1 where there is
	// no /proc.
	struct thread_ids ids = {};
	int stat_fd = -1;

	if (kernel_thread_ids(&ids)) {
		char path[64];
		snprintf(path, sizeof path, "%d/task/%d/stat", ids.proc_pid, ids.proc_tid);
		stat_fd = openat(proc_directory(), path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
		// Its own entry, just named by /proc itself: no failure here
		// leaves a weaker proof to fall back on.
		if (stat_fd < 0)
			die_at_once("open /proc/PID/task/TID/stat");
	}
	add_and_wake(&check_in_word);
	pthread_mutex_lock(&sleepers_lock);
	self->stat_fd = stat_fd;
	self->tid = ids.tid;
	self->pid = ids.pid;
	self->proc_tid = ids.proc_tid;
	self->ready = true;
	check_ins++;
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

// The second proof, independent of /proc's files: a signal 0 to each
// sleeper that /proc named, which the kernel refuses with ESRCH once the
// thread is gone (a thread killed in its sleep, behind a stat entry that
// still said asleep); and, for a main thread, which stays as a zombie that
// takes a signal until the process ends, the thread library's view again.
static void confirm_alive(struct sleeper *const sleepers[], int count)
{
	for (int i = 0; i < count; i++) {
		if (pthread_tryjoin_np(sleepers[i]->thread, nullptr) == 0)
			report_missing();
		pthread_mutex_lock(&sleepers_lock);
		int32_t tid = sleepers[i]->tid, pid = sleepers[i]->pid;
		pthread_mutex_unlock(&sleepers_lock);
		if (tid <= 0 || syscall(SYS_tgkill, pid, tid, 0) == 0)
			continue;
		if (errno == ESRCH)
			report_missing();
		die_at_once("tgkill");
	}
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
		// Read before the sleepers' marks: a check-in after this
		// read changes the word, and the wait below then returns at once.
		pthread_mutex_lock(&sleepers_lock);
		int checked_in = check_ins;
		pthread_mutex_unlock(&sleepers_lock);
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
			int32_t proc_tid = s->proc_tid;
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
			int32_t named = 0;
			char state = task_state(fd, &named);
			// The entry of another thread, or a file that is
			// no thread's, proves nothing of this one.
			if (state != 0 && named != proc_tid) {
				claim_report();
				could_not_run("/proc's stat entry for thread %d names thread %d: "
				    "%s", proc_tid, named, nothing_was_checked);
			}
			if (state == states[i])
				seen_asleep |= 1u << i;
			else if (state == 0 || state == 'Z' || state == 'X')
				report_missing();
		}
		if (seen_asleep == (1u << count) - 1 && unseen == 0) {
			confirm_alive(sleepers, count);
			return;
		}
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
		// Until every sleeper has checked in, each check-in wakes this
		// thread; once all have, a sleeper is usually a few
		// microseconds from its sleep.
		if (ready < count)
			await_change(&check_in_word, checked_in);
		else
			give_way(start);
	}
}

