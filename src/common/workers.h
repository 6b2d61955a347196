// How a launcher starts its worker threads.
#ifndef EXEC_CHECK_WORKERS_H
#define EXEC_CHECK_WORKERS_H

#include <pthread.h>

// One worker to start: its routine, its argument, and where its handle goes.
struct worker_start {
	void *(*routine)(void *);
	void *arg;
	pthread_t *thread;
};

// Starts the count workers in order, each joinable, announcing each on
// stdout as "Creating thread N" before it starts. Any failure ends the
// process with status 1, naming the call.
void start_workers(const struct worker_start starts[], int count);

// Ends the calling thread alone, as pthread_exit does, once what it wrote
// through stdio is out: the process ends, with status 0, only when no
// thread is left, and a thread that ends it otherwise (exit, a signal)
// still gives its own status. It is the kernel's end of a thread with no
// unwinding, which glibc's pthread_exit does (and for which a dynamic build
// loads libgcc_s.so.1 by dlopen, 19 system calls and 16 page faults at the
// end of every run); a check whose design does not test the C library's
// thread exit has no need of it. The last thread's end makes no call of
// exit: nothing of the checks is registered with atexit.
[[noreturn]] void end_this_thread();

#endif
