// The claim: which one thread may speak for the process, the exec or a
// report, and the note a report leaves for an exec that completes after it.

#include "common/claim.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/clock.h"
#include "common/current_tid.h"
#include "common/report.h"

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
void report_returned(const char *call, int error)
{
	if (take_claim(claim_free, claim_reporting)) {
		// The exec'ing thread stalled, was stopped or died alone; it
		// will not exec now.
		if (call == nullptr)
			fprintf(stderr, "%s: a sleeping thread woke before the exec: "
			    "%s\n", program_name, nothing_was_checked);
		else if (error != 0)
			fprintf(stderr, "%s: a thread held in %s left it before "
			    "the exec (%s): %s\n", program_name, call,
			    strerror(error), nothing_was_checked);
		else
			fprintf(stderr, "%s: a thread held in %s left it before "
			    "the exec: %s\n", program_name, call, nothing_was_checked);
		// Not exit: stdout may be a pipe that nobody reads, and
		// flushing it could block the report's end.
		_exit(1);
	}
	if (__atomic_load_n(&claim, __ATOMIC_SEQ_CST) == claim_exec_begun) {
		// An exec may be slow without being broken: one more second.
		nap(1);
		if (take_claim(claim_exec_begun, claim_reporting)) {
			kill(current_pid(), report_signal);
			fprintf(stderr, "%s%d%s%d\n", outlived_thread, current_tid(),
			    outlived_exec, __atomic_load_n(&exec_pid, __ATOMIC_SEQ_CST));
			_exit(1);
		}
	}
	wait_for_the_end();
}

void block_signal(int signal)
{
	sigset_t set;
	int error;

	sigemptyset(&set);
	sigaddset(&set, signal);
	if ((error = pthread_sigmask(SIG_BLOCK, &set, nullptr)) != 0)
		die_with("pthread_sigmask", error);
}

void block_report_signal()
{
	block_signal(report_signal);
}

void report_missing()
{
	if (!take_claim(claim_free, claim_reporting))
		wait_for_the_end();
	could_not_run("a sleeping thread ended before the exec: %s",
	    nothing_was_checked);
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

void report_failed_exec(const char *call, long result, const char *hint)
{
	int error = errno;
	// First, before any other system call: the rival's exec may end this
	// thread at any instant from here on.
	if (__atomic_load_n(&racers_claimed, __ATOMIC_SEQ_CST) > 0)
		kill(__atomic_load_n(&exec_pid, __ATOMIC_SEQ_CST), returned_exec_signal);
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
	if (result != -1)
		fail("%.*s from thread %d returned %ld, neither running the new image "
		    "nor failing", static_cast<int>(strcspn(call, "\n")), call, self, result);
	errno = error;
	if (racer != 0 && !file_cannot_run(error))
		fail("of two execs at once, thread %d's returned (%s), not ended by "
		    "thread %d's or replacing the image", racer, strerror(error), rival);
	perror(call);
	if (hint != nullptr)
		fprintf(stderr, "%s: %s\n", program_name, hint);
	exit(1);
}

bool racer_exec_returned()
{
	sigset_t pending;

	return sigpending(&pending) == 0 && sigismember(&pending, returned_exec_signal) == 1;
}

void refuse_after_late_report()
{
	sigset_t pending;

	if (sigpending(&pending) == 0 && sigismember(&pending, report_signal) == 1)
		could_not_run("the exec completed only after a sleeping thread had "
		    "reported it: %s", nothing_was_checked);
}
