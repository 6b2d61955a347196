// The sleeping threads that must still be alive when a check's exec runs,
// and what they do if they ever wake.
#ifndef EXEC_CHECK_SLEEPER_H
#define EXEC_CHECK_SLEEPER_H

#include <stdint.h>

// The program's name, which begins the report of a thread that woke before
// the exec; each program defines it.
extern const char program_name[];

// Start routine of a sleeping thread (arg unused): sleeps for five seconds in
// select. The exec ends it long before that; if it wakes, it ends the whole
// process with status 1 and one line on stderr, because a sleeper that ends
// quietly could let a check that proved nothing exit 0.
[[noreturn]] void *sleeper_main(void *arg);

// Tells the sleepers that a thread of process pid is about to exec, which
// turns a sleeper that wakes from "nothing was checked" into "it outlived
// the exec".
void exec_begins(int32_t pid);

#endif
