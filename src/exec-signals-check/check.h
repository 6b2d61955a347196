// exec-signals-check's roles, and its declaration (check.cpp).
#ifndef EXEC_SIGNALS_CHECK_H
#define EXEC_SIGNALS_CHECK_H

#include "common/check.h"

extern const struct check_declaration exec_signals_check;

// Sets up blocked and pending signals, a caught, an ignored signal and an
// alternate stack across three threads; then worker 1 re-executes the
// running program with the main thread's ID, its own, its signal mask and
// the real-time signal left pending for worker 0, while the others sleep.
[[noreturn]] void run_signals_launcher(char *argv[]);

// Checks, in the re-executed image, the IDs (argv[1] the main thread's,
// argv[2] the exec'ing thread's former one), the signal mask (argv[3]) and
// the pending set (argv[4] the real-time signal that was another thread's),
// the dispositions and the alternate stack; ends the process with the
// verdict.
[[noreturn]] void run_signals_verifier(int argc, char *argv[]);

#endif
