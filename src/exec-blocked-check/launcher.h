#ifndef EXEC_BLOCKED_CHECK_LAUNCHER_H
#define EXEC_BLOCKED_CHECK_LAUNCHER_H

// Starts six workers, each blocked in its own way, and re-executes the
// running program from the main thread with its ID as the one argument.
[[noreturn]] void run_blocked_launcher(char *argv[]);

#endif
