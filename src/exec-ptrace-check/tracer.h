#ifndef EXEC_PTRACE_CHECK_TRACER_H
#define EXEC_PTRACE_CHECK_TRACER_H

// Forks a tracee that makes the companion's exec from a worker thread,
// traces it with PTRACE_SEIZE, and ends the process with one verdict on
// what the tracer was told.
[[noreturn]] void run_ptrace_tracer(char *argv[]);

#endif
