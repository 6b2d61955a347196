// The sleeping threads that must be alive and asleep when a check's exec
// runs, the proof that they are, and the one verdict a process may give.
#ifndef EXEC_CHECK_SLEEPER_H
#define EXEC_CHECK_SLEEPER_H

#include <pthread.h>
#include <stdint.h>

#include "information.h"

// One thread that must be asleep at the exec. Whoever starts it (or the main
// thread, for itself) fills in thread; the sleeper fills in the rest just
// before it goes to sleep.
struct sleeper {
	pthread_t thread;
	int stat_fd;      // its own entry in /proc; -1 where there is none
	bool ready;       // set once it is about to sleep
};

// Start routine of a sleeping thread; arg is its struct sleeper. It sleeps
// for five seconds in select. The exec ends it long before that; if it
// wakes, it ends the whole process with status 1 and one line on stderr,
// because a sleeper that ends quietly could let a check that proved nothing
// exit 0.
[[noreturn]] void *sleeper_main(void *arg);

// Called by the launcher's main thread before it starts any thread: blocks,
// in every thread to come and in the new image, the signal by which a
// sleeper that reports leaves a note for an exec that completes after all.
void block_report_signal();

// Returns once every one of the count sleepers (at most 32) is known to be
// alive and asleep. One that ended, or that does not get to its sleep in time, ends
// the process with status 1: the situation under test never came about.
void await_sleepers(struct sleeper *const sleepers[], int count);

// await_sleepers for threads that wait in different ways: returns once
// sleeper i is alive and, where /proc is mounted, reads task state
// states[i] ('S' for one blocked in a system call, 'R' for one that spins
// in user space). Without /proc each is only checked in, as there.
void await_states(struct sleeper *const sleepers[], const char states[], int count);

// What sleeper_main does just before its sleep, for a thread that waits in
// some other way: the calling thread opens its own /proc entry and checks
// in as self. The next thing it does must be to wait.
void sleeper_check_in(struct sleeper *self);

// For a thread that, like a sleeper, must still be in call (a system call,
// or "a loop") when the exec runs, once that call has returned: reports as
// a waking sleeper does, naming the call and, for a system call, error (0
// for none), and ends the process; or waits for whoever reports to end it.
[[noreturn]] void report_returned(const char *call, int error);

// Takes the process's one verdict for an exec by a thread of process pid,
// just before the exec. If a sleeper has already taken it to report, the
// exec must not happen: the caller then waits for that report to end the
// process.
void claim_exec(int32_t pid);

// claim_exec for a check whose racers, two threads, exec at the same moment:
// the first to claim takes the verdict for the exec, and the second is let
// through as well rather than made to wait, since neither may wait for the
// other; either is still refused once a sleeper has taken it to report.
// racer is the caller's own thread ID and rival the other racer's, for the
// report of an exec that returns (see report_failed_exec).
void claim_racing_exec(int32_t pid, int32_t racer, int32_t rival);

// Takes the process's one verdict for a report made before any exec, by a
// thread that found the guarantee broken on its way there. If a sleeper
// has already taken it to report, the caller waits for that report to end
// the process instead.
void claim_report();

// Reports an exec that returned, as perror(call) and then hint (if not
// null) on a line of its own, and ends the process with status 1; unless a
// sleeper is already reporting, which ends it instead. After
// claim_racing_exec, an exec that returns while its rival's may still
// complete first leaves the note a late sleeper leaves, and one that returns
// for any cause but the file's own is a FAIL: the rival's exec should have
// ended the caller.
[[noreturn]] void report_failed_exec(const char *call, const char *hint);

// In the new image: ends the process with status 1 if a sleeping thread of
// the old image reported before the exec completed, since its report may
// already be out and the run then says two things.
void refuse_after_late_report();

#endif
