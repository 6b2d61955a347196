#ifndef EXEC_BLOCKED_CHECK_ENTRY_H
#define EXEC_BLOCKED_CHECK_ENTRY_H

// exec-blocked-check as a whole, given its command line: with no arguments
// the launcher, with --help or --version that, and otherwise the verifier.
[[noreturn]] void exec_blocked_check_main(int argc, char *argv[]);

#endif
