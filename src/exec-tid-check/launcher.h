#ifndef EXEC_TID_CHECK_LAUNCHER_H
#define EXEC_TID_CHECK_LAUNCHER_H

// Starts two sleeping workers and re-executes the running program with the
// main thread's ID as its one argument.
[[noreturn]] void run_launcher(char *argv[]);

#endif
