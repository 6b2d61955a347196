#ifndef EXEC_FAILED_CHECK_LAUNCHER_H
#define EXEC_FAILED_CHECK_LAUNCHER_H

// Starts two workers; worker 1 makes three execs that must fail, checking
// after each that every thread still answers with its own ID, and then
// re-executes the running program with the main thread's ID and its own
// while the main thread and worker 0 sleep.
[[noreturn]] void run_failed_launcher(char *argv[]);

#endif
