// The sleepers: proven alive and asleep when the exec runs, and never
// silent if the exec leaves them behind.

#include "sleeper.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include "current_tid.h"
#include "die_with.h"
#include "task_state.h"

// Shared between the threads, so only ever touched through the compiler's
// atomic built-ins, which need no header and no run time (the program is
// built against C libraries other than glibc too).
//
// Who may speak for the process: nobody yet, the thread that execs, or the
// one thread that reports. Whoever takes it first decides, so that a
// sleeper that wakes and a thread about to exec never both go ahead.
enum { claim_free, claim_exec_begun, claim_reporting };
static int claim;
// The process ID the exec'ing thread named, for the sleepers' report.
static int32_t exec_pid;
// For an exec raced by two threads (claim_racing_exec): each racer's thread
// ID and its rival's, written by that racer into a slot of its own and read
// only by itself; 0 for every other check. Not thread-local storage, whose access in a library built to
// be position-independent would need the dynamic linker at run time.
static int racers_claimed;
static int32_t racer_tids[2], rival_tids[2];
// Guards what each sleeper tells of itself. A lock, not atomics, because it
// is what race detectors such as helgrind see as ordering, and they must
// see the check race on nothing. No thread holds it across a system call,
// so none can be killed (by a seccomp filter) while holding it.
static pthread_mutex_t sleepers_lock = PTHREAD_MUTEX_INITIALIZER;

// Blocked in every thread and so in the new image, which inherits the
// exec'ing thread's mask and the process's pending signals. A sleeper that
// reports after the exec began raises it first: if the exec still completes,
// the new image finds it pending and does not pass. Not a signal that any
// check sets up for its own ends.
static const int report_signal = SIGVTALRM;

static void nap(time_t seconds)
{
	struct timeval interval = { seconds, 0 };

	select(0, nullptr, nullptr, nullptr, &interval);
}

static bool take_claim(int from, int to)
{
	return __atomic_compare_exchange_n(&claim, &from, to, false,
	    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// For a thread that lost the claim: whoever holds it ends the process.
[[noreturn]] static void wait_for_the_end()
{
	for (;;)
		pause();
}

// What a thread that had to be asleep at the exec does once it is awake:
// call is null for a sleeper, else what the thread was in.
[[noreturn]] static void outlived_or_woke(const char *call, int error)
{
	if (take_claim(claim_free, claim_reporting)) {
		// The exec'ing thread stalled, was stopped or died alone; it
		// will not exec now.
		if (call == nullptr)
			fprintf(stderr, "%s: a sleeping thread woke before the exec: "
			    "nothing was checked\n", program_name);
		else if (error != 0)
			fprintf(stderr, "%s: a thread held in %s left it before "
			    "the exec (%s): nothing was checked\n", program_name,
			    call, strerror(error));
		else
			fprintf(stderr, "%s: a thread held in %s left it before "
			    "the exec: nothing was checked\n", program_name, call);
		// Not exit: stdout may be a pipe that nobody reads, and
		// flushing it could block the report's end.
		_exit(1);
	}
	if (__atomic_load_n(&claim, __ATOMIC_SEQ_CST) == claim_exec_begun) {
		// An exec may be slow without being broken: one more second.
		nap(1);
		if (take_claim(claim_exec_begun, claim_reporting)) {
			kill(current_pid(), report_signal);
			fprintf(stderr, "FAIL: thread %d outlived the exec of "
			    "Parent PID %d\n", current_tid(),
			    __atomic_load_n(&exec_pid, __ATOMIC_SEQ_CST));
			_exit(1);
		}
	}
	wait_for_the_end();
}

void sleeper_check_in(struct sleeper *self)
{
	int stat_fd = open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC);

	pthread_mutex_lock(&sleepers_lock);
	self->stat_fd = stat_fd;
	self->ready = true;
	pthread_mutex_unlock(&sleepers_lock);
}

void report_returned(const char *call, int error)
{
	outlived_or_woke(call, error);
}

void *sleeper_main(void *arg)
{
	struct sleeper *self = static_cast<struct sleeper *>(arg);
	// The thread's own entry in /proc, opened by the thread itself: it
	// names this thread whatever PID namespace /proc belongs to, and the
	// exec'ing thread reads it with one call. -1 where there is no /proc.
	int stat_fd = open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC);

	pthread_mutex_lock(&sleepers_lock);
	self->stat_fd = stat_fd;
	self->ready = true;
	pthread_mutex_unlock(&sleepers_lock);
	// Long enough that the sleepers are still asleep when the exec runs.
	nap(5);

	// No correct run gets here: the exec ends this thread first.
	outlived_or_woke(nullptr, 0);
}

void block_report_signal()
{
	sigset_t set;
	int error;

	sigemptyset(&set);
	sigaddset(&set, report_signal);
	if ((error = pthread_sigmask(SIG_BLOCK, &set, nullptr)) != 0)
		die_with("pthread_sigmask\n", error);
}

[[noreturn]] static void sleepers_missing()
{
	if (!take_claim(claim_free, claim_reporting))
		wait_for_the_end();
	fprintf(stderr, "%s: a sleeping thread ended before the exec: "
	    "nothing was checked\n", program_name);
	exit(1);
}

static long elapsed_ms(const struct timespec &since)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return (now.tv_sec - since.tv_sec) * 1000L +
	    (now.tv_nsec - since.tv_nsec) / 1000000L;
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
	// Well inside the five-second sleep, so that a sleeper that never
	// gets there is reported before the others wake; and counted in
	// polls as well as in time, so that a machine too starved to run
	// this thread does not make the wait give up for it.
	const long limit_ms = 2000;
	const int min_polls = 200;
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
				sleepers_missing();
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
				sleepers_missing();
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
					sleepers_missing();
			return;
		}
		if (polls >= min_polls && elapsed_ms(start) >= limit_ms)
			sleepers_missing();
		// A sleeper is usually a few microseconds from its sleep:
		// give way to it (on a machine of one processor too) rather
		// than sleep a timer's worth, and only then back off.
		if (elapsed_ms(start) < 5) {
			sched_yield();
		} else {
			struct timespec tick = { 0, 1000000 };
			nanosleep(&tick, nullptr);
		}
	}
}

void claim_exec(int32_t pid)
{
	__atomic_store_n(&exec_pid, pid, __ATOMIC_SEQ_CST);
	if (!take_claim(claim_free, claim_exec_begun))
		wait_for_the_end();
}

void claim_racing_exec(int32_t pid, int32_t racer, int32_t rival)
{
	__atomic_store_n(&exec_pid, pid, __ATOMIC_SEQ_CST);
	int slot = __atomic_fetch_add(&racers_claimed, 1, __ATOMIC_SEQ_CST);
	if (slot < 2) {
		__atomic_store_n(&rival_tids[slot], rival, __ATOMIC_SEQ_CST);
		__atomic_store_n(&racer_tids[slot], racer, __ATOMIC_SEQ_CST);
	}
	if (take_claim(claim_free, claim_exec_begun))
		return;
	// The rival claimed first: both go on to their exec. Only a report
	// already begun stops this one.
	if (__atomic_load_n(&claim, __ATOMIC_SEQ_CST) != claim_exec_begun)
		wait_for_the_end();
}

// Whether an exec failed for a cause that lies in the file or its start,
// which keeps any exec of it from running, rather than in the race: such a
// failure means the check could not run, not that the exec broke.
static bool file_cannot_run(int error)
{
	switch (error) {
	case ENOEXEC: case ENOENT: case EACCES: case EPERM: case ETXTBSY:
	case ENOTDIR: case ELOOP: case ENAMETOOLONG: case EISDIR: case E2BIG:
	case ENOMEM: case EMFILE: case ENFILE: case EIO: case EFAULT:
	case EINVAL: case EBADF: case ELIBBAD: case ENOSYS:
		return true;
	}
	return false;
}

void claim_report()
{
	if (!take_claim(claim_free, claim_reporting))
		wait_for_the_end();
}

void report_failed_exec(const char *call, const char *hint)
{
	int error = errno;
	// Which racer the caller is, if it is one, and so its rival.
	int32_t self = current_tid(), racer = 0, rival = 0;
	for (int i = 0; i < 2; i++)
		if (__atomic_load_n(&racer_tids[i], __ATOMIC_SEQ_CST) == self) {
			racer = self;
			rival = __atomic_load_n(&rival_tids[i], __ATOMIC_SEQ_CST);
		}

	if (!take_claim(claim_exec_begun, claim_reporting))
		wait_for_the_end();
	// The rival's exec may still complete after this report has begun:
	// its image then finds the note and does not pass.
	if (racer != 0)
		kill(current_pid(), report_signal);
	errno = error;
	if (racer != 0 && !file_cannot_run(error)) {
		fprintf(stderr, "FAIL: of two execs at once, thread %d's returned "
		    "(%s), not ended by thread %d's or replacing the image\n",
		    racer, strerror(error), rival);
		exit(1);
	}
	perror(call);
	if (hint != nullptr)
		fprintf(stderr, "%s: %s\n", program_name, hint);
	exit(1);
}

void refuse_after_late_report()
{
	sigset_t pending;

	if (sigpending(&pending) == 0 && sigismember(&pending, report_signal) == 1) {
		fprintf(stderr, "%s: the exec completed only after a sleeping thread "
		    "had reported it: nothing was checked\n", program_name);
		exit(1);
	}
}
