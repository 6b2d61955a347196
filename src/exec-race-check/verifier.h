#ifndef EXEC_RACE_CHECK_VERIFIER_H
#define EXEC_RACE_CHECK_VERIFIER_H

// Checks that the caller, the image of one of two racing execs (argv[2]
// its racer's former ID, argv[3] the rival's), runs as the main thread whose
// ID is argv[1], alone, and ends the process with the verdict.
[[noreturn]] void run_race_verifier(int argc, char *argv[]);

#endif
