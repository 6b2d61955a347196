// exec-zombie-leader-check's roles, and its declaration (check.cpp).
#ifndef EXEC_ZOMBIE_LEADER_CHECK_H
#define EXEC_ZOMBIE_LEADER_CHECK_H

#include "common/check.h"

extern const struct check_declaration exec_zombie_leader_check;

// Starts a sleeping worker and a worker that, once the main thread has
// ended, re-executes the running program with the main thread's ID and its
// own; then ends the main thread alone.
[[noreturn]] void run_zombie_leader_launcher(char *argv[]);

// Checks that the caller runs as the main thread whose ID is argv[1] (argv[2]
// being the exec'ing thread's former ID), and where /proc is mounted that it
// is no zombie and has a file to show, and ends the process with the verdict.
[[noreturn]] void run_zombie_leader_verifier(int argc, char *argv[]);

#endif
