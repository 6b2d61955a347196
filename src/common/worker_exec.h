// What the checks whose exec a worker makes share: the exec with the IDs
// it hands over, and the new image's reading and comparison of them.
#ifndef EXEC_CHECK_WORKER_EXEC_H
#define EXEC_CHECK_WORKER_EXEC_H

#include <stdint.h>

#include "common/report.h"

struct sleeper;

// For the worker that makes a check's exec, tid: hands the new image the
// main thread's ID and its own in args, proves the count sleepers asleep,
// takes the claim and executes the running file (*fd or argv0, as
// exec_running_program does). *fd is read only once the sleepers are seen
// asleep: a main thread that sleeps opens it on its way there, and its
// check-in is what orders that before this read.
[[noreturn]] void exec_from_worker(char *args[], int32_t main_tid, int32_t tid,
    struct sleeper *const asleep[], int count, const int *fd, const char *argv0);

// For the new image of a worker's exec: reads the main thread's ID and the
// worker's former one (argv[1] and argv[2], each a whole decimal number as
// whole_tid_argument takes it, or there is nothing to check), refuses an exec that completed
// after a sleeper's report, and probes the caller's own IDs. A former ID
// that names no other thread (0 or below, or the main thread's) leaves
// nothing to check; IDs that are not the main thread's are the check's
// FAIL. Returns the IDs of a run whose exec went right.
struct verdict_ids read_worker_exec(int argc, char *argv[]);

// read_worker_exec, then the running check's OK line.
[[noreturn]] void verify_worker_exec(int argc, char *argv[]);

#endif
