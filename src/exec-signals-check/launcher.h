#ifndef EXEC_SIGNALS_CHECK_LAUNCHER_H
#define EXEC_SIGNALS_CHECK_LAUNCHER_H

// Sets up blocked and pending signals, a caught, an ignored signal and an
// alternate stack across three threads; then worker 1 re-executes the
// running program with the main thread's ID, its own, its signal mask and
// the real-time signal left pending for worker 0, while the others sleep.
[[noreturn]] void run_signals_launcher(char *argv[]);

#endif
