#ifndef EXEC_RACE_CHECK_LAUNCHER_H
#define EXEC_RACE_CHECK_LAUNCHER_H

// Starts two workers that meet at a barrier and re-execute the running
// program at the same moment, each with the main thread's ID, its own and
// its rival's; the main thread sleeps meanwhile.
[[noreturn]] void run_race_launcher(char *argv[]);

#endif
