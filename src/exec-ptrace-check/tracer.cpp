// The tracer: forks the child that makes the exec, seizes it before it
// starts a thread, follows every thread it starts, and takes down what the
// kernel reports, which the judge (judge.cpp) holds against what ptrace(2)
// says an exec from a thread other than the main thread looks like to a
// tracer:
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
// The exec'ing thread is known by its own report, which its new image
// passes on through a pipe of its own: a library of the process may start
// threads of its own among the workers, so the order of the clone events
// names no thread.
//
// Its verdict is one line on standard error, whatever the child writes
// there (the child's standard error is a pipe the tracer reads), and it
// ends within a bounded time whatever the child does, or whatever a process
// it started does with that pipe.

#include "exec-ptrace-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/clock.h"
#include "common/parse_tid.h"
#include "common/report.h"
#include "exec-ptrace-check/judge.h"


// Long enough for the exec under a slow emulator or a loaded machine,
// short next to any runner's limit: the sleepers report after 5 seconds.
static const unsigned watchdog_seconds = 10;

// The traced process, for end_tracee whatever stops the tracer.
static pid_t tracee = -1;

static volatile sig_atomic_t watchdog_fired;
// When the watchdog was set: the last read, after the tracee has ended, is
// bounded by the same time.
static struct timespec watchdog_set;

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

static int started_index(const struct ptrace_events *e, pid_t tid)
{
	for (int i = 0; i < e->started_count; i++)
		if (e->started[i].tid == tid)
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

// The tracee has ended, but a process it started still holds its standard
// error: what that process may yet write there cannot be waited for.
[[noreturn]] static void output_held()
{
	end_tracee();
	could_not_run("a process the tracee started still held its standard "
	    "error after %u seconds: the tracer stopped reading it",
	    watchdog_seconds);
}

// Waits for fd to be readable until the watchdog's time is up. poll, not
// the alarm: an alarm that came just before a read would leave it blocked.
static void await_output(int fd)
{
	for (;;) {
		long left = watchdog_seconds * 1000L - elapsed_ms(watchdog_set);
		struct pollfd p = { .fd = fd, .events = POLLIN, .revents = 0 };
		// What is there already is read, however late.
		int n = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
		if (n > 0)
			return;
		if (n == 0)
			output_held();
		if (errno != EINTR)
			tracer_could_not_run("poll\n");
	}
}

// Reads everything the tracee wrote on its standard error, to the end, or
// to the watchdog's.
static size_t read_tracee_output(int fd, char *text, size_t size)
{
	size_t length = 0;

	for (;;) {
		await_output(fd);
		ssize_t n = read(fd, text + length, size - 1 - length);
		if (n == 0 || length + n == size - 1) {
			length += n;
			break;
		}
		if (n > 0) {
			length += n;
			continue;
		}
		if (errno != EINTR)
			tracer_could_not_run("read\n");
	}
	text[length] = '\0';
	return length;
}

// The former thread ID that the tracee's new image passed on, once the
// tracee has ended and its standard error has been read: written by then,
// or never. 0 for none.
static pid_t read_reported_former(int fd)
{
	char text[32];
	ssize_t n;

	while ((n = read(fd, text, sizeof text - 1)) == -1 && errno == EINTR)
		continue;
	if (n == -1 && errno != EAGAIN)
		tracer_could_not_run("read\n");
	close(fd);
	if (n <= 0)
		return 0;
	text[n] = '\0';
	int32_t id = parse_tid(text);
	return id > 0 ? id : 0;
}

// Writes what the tracee wrote on standard error but its OK lines, which
// only the tracer's own verdict may stand for.
static void pass_on_tracee_output(const char *text)
{
	for (const char *line = text; *line != '\0';) {
		const char *end = strchr(line, '\n');
		size_t length = end != nullptr ? end - line + 1 : strlen(line);
		if (strncmp(line, ok_prefix, strlen(ok_prefix)) != 0)
			fwrite(line, 1, length, stderr);
		line += length;
	}
}

// The child: waits until it is traced, then makes the exec-nonleader-check's exec
// with its standard error on the pipe, and former, the pipe on which its
// new image reports the exec'ing thread, named in its environment.
[[noreturn]] static void run_tracee(char *argv[], int go, int err, int former)
{
	char byte;
	char fd_text[16];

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
	// Open across the exec, for the new image alone to write.
	if (fcntl(former, F_SETFD, 0) == -1)
		die("fcntl");
	snprintf(fd_text, sizeof fd_text, "%d", former);
	if (setenv(former_report_variable, fd_text, 1) != 0)
		die("setenv");
	run_nonleader_launcher(argv);
}

// Seizes the tracee, which waits for a byte on go to start; where it
// cannot, the tracer ends, and the tracee with it.
static void seize_tracee(int go)
{
	// EXITKILL: a tracer that dies takes its tracee with it rather than
	// leave it running untraced.
	if (ptrace(PTRACE_SEIZE, tracee, nullptr, reinterpret_cast<void *>(
	    static_cast<long>(PTRACE_O_TRACEEXEC | PTRACE_O_TRACECLONE |
	    PTRACE_O_EXITKILL))) == -1) {
		int error = errno;
		// The child reads end of file and ends; collect it.
		close(go);
		end_tracee();
		// A process may not trace its own child here (Yama's
		// ptrace_scope 3, a seccomp filter, a tracer that traces us
		// already, an emulator without ptrace): nothing to check.
		if (error == EPERM || error == EACCES || error == ENOSYS)
			does_not_apply("PTRACE_SEIZE of a child: %s", strerror(error));
		errno = error;
		die("ptrace(PTRACE_SEIZE)");
	}
}

// Forks the tracee, seizes it and lets it go; returns the pipe its standard
// error is on, and in *former the one its new image reports on.
static int start_tracee(char *argv[], int *former)
{
	int go[2], err[2], reported[2];
	struct sigaction sa = {};

	if (pipe2(go, O_CLOEXEC) == -1)
		tracer_could_not_run("pipe2\n");
	if (pipe2(err, O_CLOEXEC) == -1)
		tracer_could_not_run("pipe2\n");
	// Read only once the tracee has ended: never waited on.
	if (pipe2(reported, O_CLOEXEC | O_NONBLOCK) == -1)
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
		close(reported[0]);
		run_tracee(argv, go[0], err[1], reported[1]);
	}
	close(go[0]);
	close(err[1]);
	close(reported[1]);
	*former = reported[0];

	seize_tracee(go[1]);

	// No SA_RESTART: the watchdog interrupts the tracer's wait or read.
	sa.sa_handler = on_watchdog;
	if (sigaction(SIGALRM, &sa, nullptr) == -1)
		tracer_could_not_run("sigaction\n");
	clock_gettime(CLOCK_MONOTONIC, &watchdog_set);
	alarm(watchdog_seconds);
	if (write(go[1], "", 1) != 1)
		tracer_could_not_run("write\n");
	close(go[1]);
	return err[0];
}

// The end of thread tid, as waitpid reported it with status.
static void note_end(struct ptrace_events *e, pid_t tid, int status)
{
	int i = started_index(e, tid);

	if (tid == e->tracee) {
		// The old main thread's own death is never reported: only
		// the process's end is.
		if (!e->exec_seen && e->early_death == 0)
			e->early_death = tid;
		if (++e->exits == 1)
			e->exit_status = status;
	} else if (e->exec_seen && static_cast<unsigned long>(tid) == e->former) {
		// The exec'ing thread lives on as the process ID; it has no
		// end of its own.
		e->former_death = tid;
	} else if (i >= 0 && e->exec_seen) {
		e->started[i].ended_later = true;
	} else if (i >= 0) {
		e->started[i].ended_by_exec = true;
	}
}

// Thread tid's clone event: the new thread is followed, and tid goes on.
static void note_clone(struct ptrace_events *e, pid_t tid)
{
	unsigned long child;

	// A thread killed in its stop (the tracee's own exit, when a set-up
	// call of it failed) has no message left: its end is reported next.
	if (ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child) == -1) {
		if (errno != ESRCH)
			tracer_could_not_run("ptrace(PTRACE_GETEVENTMSG)\n");
		return;
	}
	if (e->started_count < traced_threads_most)
		e->started[e->started_count++].tid = static_cast<pid_t>(child);
	resume(tid, 0);
}

// At the first exec stop: each thread but the exec'ing one that has ended
// with its end not yet reported is collected now, and counts as ended by
// the exec stop.
static void collect_ended_by_exec(struct ptrace_events *e)
{
	for (int i = 0; i < e->started_count; i++) {
		struct traced_thread *t = &e->started[i];
		if (t->ended_by_exec || static_cast<unsigned long>(t->tid) == e->former)
			continue;
		int s;
		pid_t r;
		while ((r = waitpid(t->tid, &s, __WALL | WNOHANG)) == -1 && errno == EINTR)
			continue;
		if (r == t->tid && (WIFEXITED(s) || WIFSIGNALED(s)))
			t->ended_by_exec = true;
	}
}

// Thread tid's exec stop: its former ID is read, and tid goes on.
static void note_exec(struct ptrace_events *e, pid_t tid)
{
	if (ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &e->former) == -1)
		tracer_could_not_run("ptrace(PTRACE_GETEVENTMSG)\n");
	if (!e->exec_seen) {
		e->exec_seen = true;
		e->exec_tid = tid;
		e->exec_former = e->former;
		e->started_by_exec = e->started_count;
		collect_ended_by_exec(e);
	}
	resume(tid, 0);
}

// Follows the tracee to its end, or to the watchdog's, taking down in e
// what each thread of it was reported to do.
static void trace_tracee(struct ptrace_events *e)
{
	for (;;) {
		int status;
		pid_t tid = waitpid(-1, &status, __WALL);
		if (tid == -1) {
			if (watchdog_fired)
				timed_out();
			if (errno == EINTR)
				continue;
			if (errno == ECHILD)
				return;
			tracer_could_not_run("waitpid\n");
		}
		if (WIFEXITED(status) || WIFSIGNALED(status)) {
			note_end(e, tid, status);
			continue;
		}
		if (!WIFSTOPPED(status))
			continue;
		int event = status >> 16;
		if (event == PTRACE_EVENT_CLONE)
			note_clone(e, tid);
		else if (event == PTRACE_EVENT_EXEC)
			note_exec(e, tid);
		// Group stops and a new thread's first stop.
		else if (event != 0)
			resume(tid, 0);
		else
			resume(tid, WSTOPSIG(status));
	}
}

void run_ptrace_tracer(char *argv[])
{
	struct ptrace_events e = {};
	struct ptrace_verdict v;

	int former;
	int err = start_tracee(argv, &former);
	e.tracee = tracee;
	trace_tracee(&e);
	read_tracee_output(err, e.err, sizeof e.err);
	alarm(0);
	e.reported_former = read_reported_former(former);
	e.tracer = getpid();
	pass_on_tracee_output(e.err);
	judge_ptrace_events(&e, &v);
	fputs(v.line, stderr);
	// The tracer is one thread: it ends the process itself.
	exit(v.status);
}
