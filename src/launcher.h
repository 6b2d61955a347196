#ifndef EXEC_TID_CHECK_LAUNCHER_H
#define EXEC_TID_CHECK_LAUNCHER_H

// Starts two sleeping workers and re-executes argv[0] with the main thread's
// ID as its one argument.
[[noreturn]] void run_launcher(char *argv[]);

// Start routine of the workers: sleeps for five seconds and ends the thread.
void *sleeper_main(void *arg);

#endif
