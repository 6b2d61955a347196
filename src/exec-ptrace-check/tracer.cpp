// The tracer: forks the child that makes the exec, seizes it before it
// starts a thread, follows every thread it starts, and holds what the
// kernel reports against what ptrace(2) says an exec from a thread other
// than the main thread looks like to a tracer:
//
//  - the exec'ing thread takes the process ID before its exec stop, so the
//    PTRACE_EVENT_EXEC stop is reported on the process ID;
//  - PTRACE_GETEVENTMSG at that stop gives the exec'ing thread's former ID;
//  - every other thread reports its death, as an exit with status 0, and
//    has done so by the exec stop (the kernel waits for them to be gone
//    before it lets the exec go on); the old main thread alone reports
//    nothing, as the exec'ing thread has taken its place;
//  - the new image runs, and the process ends with one exit status.
//
// Its verdict is one line on standard error, whatever the child writes
// there (the child's standard error is a pipe the tracer reads), and it
// ends within a bounded time whatever the child does.

#include "exec-ptrace-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/report.h"


// Long enough for the exec under a slow emulator or a loaded machine,
// short next to any runner's limit: the sleepers report after 5 seconds.
static const unsigned watchdog_seconds = 10;

// The traced process: its main thread, and its threads in the order their
// clone events came (worker 0, then worker 1, the exec'ing thread).
static pid_t tracee = -1;
enum { most_threads = 16 };
static pid_t started[most_threads];
static int started_count;
// Whether each thread's end was reported, by the time of the exec stop.
static bool ended[most_threads];

static volatile sig_atomic_t watchdog_fired;

static void on_watchdog(int)
{
	watchdog_fired = 1;
}

// Ends the tracee, every thread of it, and collects what is left, so that
// nothing the check started outlives its verdict.
static void end_tracee()
{
	int status;

	if (tracee > 0)
		kill(tracee, SIGKILL);
	while (waitpid(-1, &status, __WALL) > 0 || errno == EINTR)
		continue;
}

[[noreturn]] static void tracer_could_not_run(const char *call)
{
	int error = errno;

	end_tracee();
	errno = error;
	perror(call);
	exit(1);
}

[[noreturn]] static void timed_out()
{
	end_tracee();
	could_not_run("the tracee had not ended after %u seconds: the tracer "
	    "killed it", watchdog_seconds);
}

static int started_index(pid_t tid)
{
	for (int i = 0; i < started_count; i++)
		if (started[i] == tid)
			return i;
	return -1;
}

// Lets a stopped thread go on, passing on a signal it was stopped with. A
// thread may be gone by then (the exec ends the others while they stop).
static void resume(pid_t tid, int sig)
{
	if (ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void *>(
	    static_cast<long>(sig))) == -1 && errno != ESRCH)
		tracer_could_not_run("ptrace(PTRACE_CONT)\n");
}

// Reads everything the tracee wrote on its standard error, to the end.
static size_t read_tracee_output(int fd, char *text, size_t size)
{
	size_t length = 0;

	for (;;) {
		ssize_t n = read(fd, text + length, size - 1 - length);
		if (n == 0 || length + n == size - 1) {
			length += n;
			break;
		}
		if (n > 0) {
			length += n;
			continue;
		}
		if (watchdog_fired)
			timed_out();
		if (errno != EINTR)
			tracer_could_not_run("read\n");
	}
	text[length] = '\0';
	return length;
}

// What the tracee wrote, in quotes on one line: its first line alone, or
// all of it with its newlines shown as \n.
static void print_quoted(const char *text, bool first_line)
{
	fputc('"', stderr);
	for (const char *p = text; *p != '\0'; p++)
		if (*p == '\n' && first_line)
			break;
		else if (*p == '\n')
			fputs("\\n", stderr);
		else
			fputc(*p, stderr);
	fputc('"', stderr);
}

// Writes what the tracee wrote on standard error but its OK lines, which
// only the tracer's own verdict may stand for; returns the first of those
// (to its newline), or null.
static const char *pass_on_tracee_output(const char *text)
{
	const char *ok_line = nullptr;

	for (const char *line = text; *line != '\0';) {
		const char *end = strchr(line, '\n');
		size_t length = end != nullptr ? end - line + 1 : strlen(line);
		if (strncmp(line, ok_prefix, strlen(ok_prefix)) == 0) {
			if (ok_line == nullptr)
				ok_line = line;
		} else {
			fwrite(line, 1, length, stderr);
		}
		line += length;
	}
	return ok_line;
}

// The child: waits until it is traced, then makes the exec-nonleader-check's exec
// with its standard error on the pipe.
[[noreturn]] static void run_tracee(char *argv[], int go, int err)
{
	char byte;

	if (dup2(err, STDERR_FILENO) == -1)
		die("dup2");
	close(err);
	// End of file instead of the byte: the tracer could not seize it.
	ssize_t n;
	while ((n = read(go, &byte, 1)) == -1 && errno == EINTR)
		continue;
	if (n != 1)
		_exit(1);
	close(go);
	run_nonleader_launcher(argv);
}

void run_ptrace_tracer(char *argv[])
{
	int go[2], err[2];
	struct sigaction sa = {};

	if (pipe2(go, O_CLOEXEC) == -1)
		tracer_could_not_run("pipe2\n");
	if (pipe2(err, O_CLOEXEC) == -1)
		tracer_could_not_run("pipe2\n");
	// Nothing buffered may be written twice, by the child too.
	fflush(stdout);
	fflush(stderr);
	tracee = fork();
	if (tracee == -1)
		tracer_could_not_run("fork\n");
	if (tracee == 0) {
		close(go[1]);
		close(err[0]);
		run_tracee(argv, go[0], err[1]);
	}
	close(go[0]);
	close(err[1]);

	// EXITKILL: a tracer that dies takes its tracee with it rather than
	// leave it running untraced.
	if (ptrace(PTRACE_SEIZE, tracee, nullptr, reinterpret_cast<void *>(
	    static_cast<long>(PTRACE_O_TRACEEXEC | PTRACE_O_TRACECLONE |
	    PTRACE_O_EXITKILL))) == -1) {
		int error = errno;
		// The child reads end of file and ends; collect it.
		close(go[1]);
		end_tracee();
		// A process may not trace its own child here (Yama's
		// ptrace_scope 3, a seccomp filter, a tracer that traces us
		// already, an emulator without ptrace): nothing to check.
		if (error == EPERM || error == EACCES || error == ENOSYS)
			does_not_apply("PTRACE_SEIZE of a child: %s", strerror(error));
		errno = error;
		die("ptrace(PTRACE_SEIZE)");
	}

	// No SA_RESTART: the watchdog interrupts the tracer's wait or read.
	sa.sa_handler = on_watchdog;
	if (sigaction(SIGALRM, &sa, nullptr) == -1)
		tracer_could_not_run("sigaction\n");
	alarm(watchdog_seconds);
	if (write(go[1], "", 1) != 1)
		tracer_could_not_run("write\n");
	close(go[1]);

	bool exec_seen = false;
	pid_t exec_tid = 0;
	unsigned long former = 0;
	int exits = 0, exit_status = 0;
	pid_t early_death = 0, former_death = 0, late_exit = 0;
	pid_t unreported = 0;

	for (;;) {
		int status;
		pid_t tid = waitpid(-1, &status, __WALL);
		if (tid == -1) {
			if (watchdog_fired)
				timed_out();
			if (errno == EINTR)
				continue;
			if (errno == ECHILD)
				break;
			tracer_could_not_run("waitpid\n");
		}
		if (WIFEXITED(status) || WIFSIGNALED(status)) {
			int i = started_index(tid);
			if (tid == tracee) {
				// The old main thread's own death is never
				// reported: only the process's end is.
				if (!exec_seen && early_death == 0)
					early_death = tid;
				if (++exits == 1)
					exit_status = status;
				else if (late_exit == 0)
					late_exit = tid;
			} else if (exec_seen && static_cast<unsigned long>(tid) == former) {
				// The exec'ing thread lives on as the
				// process ID; it has no end of its own.
				former_death = tid;
			} else if (i >= 0) {
				ended[i] = true;
			}
			continue;
		}
		if (!WIFSTOPPED(status))
			continue;
		int event = status >> 16;
		if (event == PTRACE_EVENT_CLONE) {
			unsigned long child;
			// A thread killed in its stop (the tracee's own exit,
			// when a set-up call of it failed) has no message left:
			// its end is reported next.
			if (ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child) == -1) {
				if (errno != ESRCH)
					tracer_could_not_run("ptrace(PTRACE_GETEVENTMSG)\n");
				continue;
			}
			if (started_count < most_threads)
				started[started_count++] = static_cast<pid_t>(child);
			resume(tid, 0);
		} else if (event == PTRACE_EVENT_EXEC) {
			if (ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &former) == -1)
				tracer_could_not_run("ptrace(PTRACE_GETEVENTMSG)\n");
			if (!exec_seen) {
				exec_seen = true;
				exec_tid = tid;
				// Every thread but the exec'ing one must have
				// ended by now: its end already reported, or
				// waiting to be.
				for (int i = 0; i < started_count; i++) {
					if (ended[i] || static_cast<unsigned long>(
					    started[i]) == former)
						continue;
					int s;
					pid_t r;
					while ((r = waitpid(started[i], &s,
					    __WALL | WNOHANG)) == -1 && errno == EINTR)
						continue;
					if (r == started[i] && (WIFEXITED(s) || WIFSIGNALED(s)))
						ended[i] = true;
					else if (unreported == 0)
						unreported = started[i];
				}
			}
			resume(tid, 0);
		} else if (event != 0) {
			// Group stops and a new thread's first stop.
			resume(tid, 0);
		} else {
			resume(tid, WSTOPSIG(status));
		}
	}
	alarm(0);

	char text[4096];
	read_tracee_output(err[0], text, sizeof text);
	pid_t worker1 = started_count >= 2 ? started[1] : 0;
	// What exec-nonleader-check's verifier must say in the traced image.
	char expected[256];
	struct verdict_ids traced_ids = { .pid = tracee, .thread = worker1 };
	format_verdict(expected, sizeof expected, exec_nonleader_check.ok_form,
	    &traced_ids, nullptr);
	const char *ok_line = pass_on_tracee_output(text);
	bool tracee_failed = exits >= 1 && (!WIFEXITED(exit_status) ||
	    WEXITSTATUS(exit_status) != 0);

	// A tracee that failed before its exec, and said why (a set-up call
	// of the launcher, a sleeper that woke), has made the report.
	if (!exec_seen && tracee_failed && text[0] != '\0')
		exit(1);
	if (started_count < 2) {
		could_not_run("the tracee started %d of its 2 threads: %s",
		    started_count, nothing_was_checked);
	}
	if (!exec_seen) {
		fail("the tracer saw no exec stop, expected one "
		    "from thread %d as Parent PID %d", worker1, tracee);
	}
	if (exec_tid != tracee) {
		fail("the tracer saw the exec stop on thread %d, "
		    "expected it on Parent PID %d", exec_tid, tracee);
	}
	if (former != static_cast<unsigned long>(worker1)) {
		fail("the exec stop's former thread ID is %lu, "
		    "expected thread %d, the one that called execv", former,
		    worker1);
	}
	if (early_death != 0) {
		fail("the tracer saw Parent PID %d end before the "
		    "exec stop, expected no report of the old main thread",
		    early_death);
	}
	if (unreported != 0) {
		fail("the end of thread %d was not reported by the "
		    "exec stop from thread %d", unreported, worker1);
	}
	if (former_death != 0) {
		fail("the tracer saw thread %d end after its exec, "
		    "expected it to live on as Parent PID %d", former_death,
		    tracee);
	}
	for (int i = 0; i < started_count; i++)
		if (!ended[i] && started[i] != worker1) {
			fail("the tracer saw no end of thread %d, "
			    "expected one by the exec", started[i]);
		}
	if (exits != 1) {
		fail("the tracer saw %d exit statuses of Parent PID "
		    "%d, expected one", exits, tracee);
	}
	// The new image's own FAIL or "nothing was checked", passed on
	// above, is the verdict.
	if (strstr(text, fail_prefix) != nullptr || strstr(text, nothing_was_checked) != nullptr)
		exit(1);
	if (ok_line == nullptr || strncmp(ok_line, expected, strlen(expected)) != 0 ||
	    ok_line[strlen(expected)] != '\n') {
		fprintf(stderr, "%sthe traced new image said ", fail_prefix);
		print_quoted(ok_line != nullptr ? ok_line : text, ok_line != nullptr);
		fprintf(stderr, ", expected ");
		print_quoted(expected, true);
		fputc('\n', stderr);
		exit(1);
	}
	if (tracee_failed) {
		fail("the traced process ended with wait status "
		    "%#x, expected exit status 0", exit_status);
	}
	struct verdict_ids ids = { .pid = static_cast<int32_t>(getpid()),
		.thread = worker1, .traced = tracee };
	// The tracer is one thread: it ends the process itself.
	say_ok(&ids);
	exit(0);
}
