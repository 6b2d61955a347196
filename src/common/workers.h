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

#endif
