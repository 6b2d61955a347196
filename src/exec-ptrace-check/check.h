// exec-ptrace-check's roles, and its declaration (check.cpp).
#ifndef EXEC_PTRACE_CHECK_H
#define EXEC_PTRACE_CHECK_H

#include "common/check.h"
#include "exec-nonleader-check/check.h"

extern const struct check_declaration exec_ptrace_check;

// The environment variable by which the tracee's new image finds the
// descriptor on which it tells the tracer the former thread ID it was
// handed: the exec'ing thread's own, as that thread read it before its
// exec.
inline constexpr char former_report_variable[] = "EXEC_PTRACE_CHECK_FORMER_FD";

// Forks a tracee that makes exec-nonleader-check's exec from a worker thread,
// traces it with PTRACE_SEIZE, and ends the process with one verdict on
// what the tracer was told.
[[noreturn]] void run_ptrace_tracer(char *argv[]);

// In the traced new image: exec-nonleader-check's verifier, speaking as
// that check, so that the tracer can tell its OK line.
[[noreturn]] void run_ptrace_verifier(int argc, char *argv[]);

#endif
