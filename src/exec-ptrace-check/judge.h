// What exec-ptrace-check's tracer saw of its tracee, and its verdict on
// that. The tracer (tracer.cpp) fills in the events; the verdict is formed
// from them alone, with no call to the kernel, so that every verdict can
// be tried on made-up events.
#ifndef EXEC_PTRACE_CHECK_JUDGE_H
#define EXEC_PTRACE_CHECK_JUDGE_H

#include <sys/types.h>

enum {
	// Threads followed; the tracee starts 2.
	traced_threads_most = 16,
	// What is kept of the tracee's standard error, with its NUL.
	tracee_output_size = 4096,
};

// A thread the tracee started, and what the tracer was told of its end.
struct traced_thread {
	pid_t tid;            // as its clone event gave it
	bool ended_by_exec;   // reported before the exec stop, or waiting at it
	bool ended_later;     // reported after the exec stop
};

struct ptrace_events {
	pid_t tracer;         // the tracer's own process ID, for its OK line
	pid_t tracee;         // the traced process
	// Its threads in the order their clone events came: the workers, and
	// any a library of the process started (an allocator's, a profiler's)
	// among them, which is why the exec'ing thread is known by its own
	// report instead.
	struct traced_thread started[traced_threads_most];
	int started_count;
	int started_by_exec;  // how many of them had started by the exec stop
	// The exec'ing thread's former ID as that thread itself reported it:
	// the one it handed its new image, which passed it on; 0 for none.
	pid_t reported_former;
	bool exec_seen;
	pid_t exec_tid;       // the thread the first exec stop was reported on
	// PTRACE_GETEVENTMSG at the first exec stop, and at the last (the same
	// but where the new image made an exec of its own).
	unsigned long exec_former, former;
	pid_t early_death;    // the process ID's end reported before the exec stop, or 0
	pid_t former_death;   // an end reported after the exec on the former ID, or 0
	int exits;            // the exit statuses of the process reported
	int exit_status;      // the first of them, as waitpid gives it
	char err[tracee_output_size]; // the tracee's standard error, NUL-terminated
};

struct ptrace_verdict {
	int status;           // the tracer's exit status
	// The tracer's line on standard error, with its newline; empty where
	// the tracee's own report, passed on, stands for the verdict. Room for
	// all of the tracee's output quoted, each newline as \n.
	char line[2 * tracee_output_size + 512];
};

// The first line of text that begins as an OK line, to its newline, or null.
const char *first_ok_line(const char *text);

// The verdict on e: the first guarantee that e breaks, or the tracer's OK
// line. Its reports that it could not run are named by program_name.
void judge_ptrace_events(const struct ptrace_events *e, struct ptrace_verdict *v);

#endif
