#ifndef EXEC_BLOCKED_CHECK_VERIFIER_H
#define EXEC_BLOCKED_CHECK_VERIFIER_H

// Compares the thread ID given as argv[1] with the caller's own and ends the
// process with the verdict.
[[noreturn]] void run_blocked_verifier(int argc, char *argv[]);

#endif
