#ifndef EXEC_NONLEADER_CHECK_LAUNCHER_H
#define EXEC_NONLEADER_CHECK_LAUNCHER_H

// Starts a sleeping worker and a worker that re-executes the running program
// with the main thread's ID and its own, then puts the main thread to sleep.
[[noreturn]] void run_nonleader_launcher(char *argv[]);

#endif
