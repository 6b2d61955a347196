#ifndef EXEC_PTRACE_CHECK_ENTRY_H
#define EXEC_PTRACE_CHECK_ENTRY_H

// exec-ptrace-check as a whole, given its command line: with no arguments
// the tracer, with --help or --version that, and otherwise the verifier of
// the traced exec.
[[noreturn]] void exec_ptrace_check_main(int argc, char *argv[]);

#endif
