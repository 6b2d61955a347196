#ifndef EXEC_ZOMBIE_LEADER_CHECK_LAUNCHER_H
#define EXEC_ZOMBIE_LEADER_CHECK_LAUNCHER_H

// Starts a sleeping worker and a worker that, once the main thread has
// ended, re-executes the running program with the main thread's ID and its
// own; then ends the main thread alone.
[[noreturn]] void run_zombie_leader_launcher(char *argv[]);

#endif
