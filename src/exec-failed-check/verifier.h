#ifndef EXEC_FAILED_CHECK_VERIFIER_H
#define EXEC_FAILED_CHECK_VERIFIER_H

// Checks that the caller runs as the main thread whose ID is argv[1] (argv[2]
// being the exec'ing thread's former ID), and ends the process with the
// verdict.
[[noreturn]] void run_failed_verifier(int argc, char *argv[]);

#endif
