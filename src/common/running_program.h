#ifndef EXEC_CHECK_RUNNING_PROGRAM_H
#define EXEC_CHECK_RUNNING_PROGRAM_H

#include <stdint.h>

// The file to re-execute to run this same program again by its path: the
// one the kernel started for this image where it says so, else argv0.
const char *running_program(const char *argv0);

// A descriptor of the file that is running now, to execute it however its
// path is renamed or replaced meanwhile; -1 where it must be executed by its
// path instead (no /proc, or a tracer that loses an exec of a descriptor,
// which is noted). A descriptor refused by a limit (EMFILE, ENFILE, ENOMEM)
// ends the process naming the call: it is no reason to exercise less.
// Opened ahead of the exec, while the sleepers are still on their way to
// their sleep, and, for an exec after the main thread has ended, while it
// still lives: /proc/self is then its zombie, which has no file.
int open_running_program();

// Executes the running file, with args: through fd where it is not -1 and
// the platform can exec a descriptor, else by running_program(argv0).
// Returns only by ending the process: a failed exec is reported and exits 1.
[[noreturn]] void exec_running_program(int fd, const char *argv0, char *const args[]);

// Says, in one line on standard output (after the progress lines, never on
// standard error, whose one line is the verdict), "NAME: note: " and the
// rest as printf forms it, for a path the platform forced the check onto (an
// exec by path where there is no exec of a descriptor), so that whoever reads
// the run sees what it did not exercise. Never a verdict's form: it starts
// with neither "OK: " nor "FAIL: ". Said once per *said, which starts at 0
// (two racers falling back at once say it once).
void note_fallback(int *said, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Writes id as decimal text into args[at], in storage that outlives the
// exec's tear-down of the caller's stack: one of the arguments the launcher
// hands the new image. Unchecked, a failed allocation would leave a null
// argument, and the new image would see the wrong argument count or be a
// launcher again, forever.
void hand_over_id(char *args[], int at, int32_t id);

#endif
