// What the checks whose exec a worker makes share: the new image's reading
// and comparison of the IDs its launcher hands over.
#ifndef EXEC_CHECK_WORKER_EXEC_H
#define EXEC_CHECK_WORKER_EXEC_H

#include <stdint.h>

#include "common/report.h"

// For the new image of a worker's exec: reads the main thread's ID and the
// worker's former one (argv[1] and argv[2]), refuses an exec that completed
// after a sleeper's report, and probes the caller's own IDs. A former ID
// that names no other thread (0 or below, or the main thread's) leaves
// nothing to check; IDs that are not the main thread's are the check's
// FAIL. Returns the IDs of a run whose exec went right.
struct verdict_ids read_worker_exec(int argc, char *argv[]);

// read_worker_exec, then the running check's OK line.
[[noreturn]] void verify_worker_exec(int argc, char *argv[]);

#endif
