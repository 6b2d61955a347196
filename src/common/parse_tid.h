#ifndef EXEC_CHECK_PARSE_TID_H
#define EXEC_CHECK_PARSE_TID_H

#include <stdint.h>

// A thread ID handed over as text from the launcher's image, read as strtol
// reads it in base 10 and narrowed to 32 bits by saturating.
int32_t parse_tid(const char *text);

// For a check whose exec a worker makes: reads the two IDs its launcher
// hands over, the main thread's and the exec'ing worker's former one. Any
// other argument count, or a former ID that names no other thread (0 or
// below, or the main thread's own), leaves nothing to check: says so as
// check and ends the process with status 1.
void parse_worker_exec_ids(const char *check, int argc, char *argv[],
    int32_t *main_tid, int32_t *former_tid);

#endif
