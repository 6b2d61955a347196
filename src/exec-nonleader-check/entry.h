#ifndef EXEC_NONLEADER_CHECK_ENTRY_H
#define EXEC_NONLEADER_CHECK_ENTRY_H

// exec-nonleader-check as a whole, given its command line: with no
// arguments the launcher, with --help or --version that, and otherwise the
// verifier.
[[noreturn]] void exec_nonleader_check_main(int argc, char *argv[]);

#endif
