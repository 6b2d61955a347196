#ifndef EXEC_CHECK_RUNNING_PROGRAM_H
#define EXEC_CHECK_RUNNING_PROGRAM_H

// The file to re-execute to run this same program again by its path: the
// one the kernel started for this image where it says so, else argv0.
const char *running_program(const char *argv0);

// Executes the file that is running now, with args, however its path has
// been renamed or replaced meanwhile; falls back to running_program(argv0)
// where the platform cannot exec a descriptor. Returns only by ending the
// process: a failed exec is reported and exits 1.
[[noreturn]] void exec_running_program(const char *argv0, char *const args[]);

// The two halves of exec_running_program, for a check whose exec runs where
// /proc/self/exe can no longer be opened (once the main thread has ended,
// /proc/self is its zombie, which has no file): a descriptor of the running
// file, opened while that still works, or -1 where none can be had or used;
// and the exec of it (or, with -1, of running_program(argv0)).
int open_running_file();
[[noreturn]] void exec_running_file(int fd, const char *argv0, char *const args[]);

#endif
