#ifndef EXEC_SIGNALS_CHECK_VERIFIER_H
#define EXEC_SIGNALS_CHECK_VERIFIER_H

// Checks, in the re-executed image, the IDs (argv[1] the main thread's,
// argv[2] the exec'ing thread's former one), the signal mask (argv[3]) and
// the pending set (argv[4] the real-time signal that was another thread's),
// the dispositions and the alternate stack; ends the process with the
// verdict.
[[noreturn]] void run_signals_verifier(int argc, char *argv[]);

#endif
