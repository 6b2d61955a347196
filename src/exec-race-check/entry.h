#ifndef EXEC_RACE_CHECK_ENTRY_H
#define EXEC_RACE_CHECK_ENTRY_H

// exec-race-check as a whole, given its command line: with no arguments
// the launcher, with --help or --version that, and otherwise the verifier.
[[noreturn]] void exec_race_check_main(int argc, char *argv[]);

#endif
