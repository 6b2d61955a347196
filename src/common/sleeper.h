// The sleeping threads that must be alive and asleep when a check's exec
// runs, and the proof that they are.
#ifndef EXEC_CHECK_SLEEPER_H
#define EXEC_CHECK_SLEEPER_H

#include <pthread.h>
#include <stdint.h>

// One thread that must be asleep at the exec. Whoever starts it (or the main
// thread, for itself) fills in thread; the sleeper fills in the rest just
// before it goes to sleep.
struct sleeper {
	pthread_t thread;
	int stat_fd;      // its own entry in /proc; -1 where there is none
	// Its IDs as /proc gives them (0 where there is none): in its own
	// PID namespace, for the last probe that it is alive, and in
	// /proc's numbering, the thread its stat entry must name.
	int32_t tid, pid, proc_tid;
	bool ready;       // set once it is about to sleep
};

// Start routine of a sleeping thread; arg is its struct sleeper. It sleeps
// for five seconds in select. The exec ends it long before that; if it
// wakes, it ends the whole process with status 1 and one line on stderr,
// because a sleeper that ends quietly could let a check that proved nothing
// exit 0.
[[noreturn]] void *sleeper_main(void *arg);

// Returns once every one of the count sleepers (at most 32) is known to be
// alive and asleep. One that ended, or that does not get to its sleep in time, ends
// the process with status 1: the situation under test never came about.
// Where /proc is mounted the proof is its state in its own stat entry, which
// must name it, and then, just before the return, a signal 0 sent to each
// (tgkill), which the kernel refuses for a thread that is gone: one file
// alone does not prove a thread alive.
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

#endif
