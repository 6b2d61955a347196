#ifndef EXEC_TID_CHECK_ENTRY_H
#define EXEC_TID_CHECK_ENTRY_H

// exec-tid-check as a whole, given its command line: with no arguments the
// launcher, with --help or --version that, and otherwise the verifier.
[[noreturn]] void exec_tid_check_main(int argc, char *argv[]);

#endif
