#ifndef EXEC_ZOMBIE_LEADER_CHECK_VERIFIER_H
#define EXEC_ZOMBIE_LEADER_CHECK_VERIFIER_H

// Checks that the caller runs as the main thread whose ID is argv[1] (argv[2]
// being the exec'ing thread's former ID), and where /proc is mounted that it
// is no zombie and has a file to show, and ends the process with the verdict.
[[noreturn]] void run_zombie_leader_verifier(int argc, char *argv[]);

#endif
