// How a check is declared: once, in its own folder, as one of these. The
// programs' main functions, the runner's table and OK matcher, the build's
// targets, the tests' rows, the harness's list and the package description
// are all made from these declarations and the list of checks
// (src/checks.list), so that nothing about a check is written twice.
#ifndef EXEC_CHECK_CHECK_H
#define EXEC_CHECK_CHECK_H

#include <stddef.h>

// What a check needs of the platform beyond a kernel that runs threads.
enum check_needs : unsigned {
	// It traces a child of its own with ptrace: where a process may not
	// (it is traced already, an emulator without ptrace) it does not
	// apply, with status 4.
	needs_ptrace = 1u << 0,
	// It needs robust futexes (set_robust_list): where the call answers
	// ENOSYS (qemu-user) it does not apply, with status 4.
	needs_robust_futexes = 1u << 1,
};

// Which thread makes the exec that the check is about.
enum check_exec_by {
	exec_by_main_thread,
	// The last worker the launcher starts, while the others wait.
	exec_by_worker,
	// Each worker, at the same moment.
	exec_by_each_worker,
};

struct check_declaration {
	// The program's name, the result's in the runner's KTAP, and its
	// folder's under src/.
	const char *name;
	// What it checks, in one line: --list, the manual page's list of
	// checks and the package description.
	const char *summary;
	// The verifier's arguments as its usage line writes them.
	const char *arguments;
	// The same as the report of a wrong argument count says them ("two
	// thread IDs"); null for a check whose verifier takes one thread ID
	// and ignores any more, which says "no thread ID argument" instead.
	const char *arguments_said;
	// --help's text after the usage lines: what it does, then its
	// statuses.
	const char *help;
	// The form of its OK line and of its FAIL line for a wrong ID, each
	// without its newline. A {name} is a number (struct verdict_ids):
	//   {pid}     the process ID the check ran as (for an OK line, the
	//             process that was started)
	//   {main}    the main thread's ID it was handed
	//   {thread}  the exec'ing thread's former ID, another thread's
	//   {tid}     the thread ID it found
	//   {traced}  another process's ID, one it traced
	//   {signal}  a real-time signal number
	// and {more}, at the end of a FAIL form, is "; " and any other items
	// that differ, or nothing; at the end of an OK form, "; " and what the
	// platform left unchecked, or nothing.
	const char *ok_form;
	const char *fail_form;
	// Verifier arguments that make it say FAIL wherever it runs (0 is
	// never a thread ID), separated by blanks.
	const char *failing_arguments;
	// How many threads the launcher starts, each announced as "Creating
	// thread N" on standard output before it starts.
	int threads;
	// Which of them makes the exec: the main thread, or the last worker
	// while the main thread and the others wait (or each worker at once).
	enum check_exec_by exec_by;
	// Whether the launcher's first probe of its own IDs comes after it has
	// started its threads (and so after their lines) rather than before.
	bool probes_after_start;
	unsigned needs;  // enum check_needs
	// Its two roles, each a [[noreturn]] function that ends the process
	// itself (the attribute cannot be carried by a pointer).
	void (*launcher)(char *argv[]);
	void (*verifier)(int argc, char *argv[]);
};

// Every check, in suite order: made by the build from src/checks.list.
extern const struct check_declaration *const check_list[];
extern const size_t check_count;

// The check of that name, or null.
const struct check_declaration *find_check(const char *name);

// The name of c's verifier argument at (1 for argv[1]) as its usage line
// writes it, and its length in *length; null past the last.
const char *argument_name(const struct check_declaration *c, int at, int *length);

// The check as a whole, given its command line: with no arguments the
// launcher, with --help or --version that, with the wrong number of
// arguments a report that there is nothing to check, and otherwise the
// verifier.
[[noreturn]] void run_check(const struct check_declaration *c, int argc, char *argv[]);

#endif
