#ifndef EXEC_SIGNALS_CHECK_ENTRY_H
#define EXEC_SIGNALS_CHECK_ENTRY_H

// exec-signals-check as a whole, given its command line: with no arguments
// the launcher, with --help or --version that, and otherwise the verifier.
[[noreturn]] void exec_signals_check_main(int argc, char *argv[]);

#endif
