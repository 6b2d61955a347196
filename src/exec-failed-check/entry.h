#ifndef EXEC_FAILED_CHECK_ENTRY_H
#define EXEC_FAILED_CHECK_ENTRY_H

// exec-failed-check as a whole, given its command line: with no arguments
// the launcher, with --help or --version that, and otherwise the verifier.
[[noreturn]] void exec_failed_check_main(int argc, char *argv[]);

#endif
