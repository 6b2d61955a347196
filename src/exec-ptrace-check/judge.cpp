// The tracer's verdict on what it saw, held against what ptrace(2) says an
// exec from a thread other than the main thread looks like to a tracer (see
// tracer.cpp), in the order the tracer checks it: the first guarantee
// broken is the one reported.

#include "exec-ptrace-check/judge.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include "common/report.h"
#include "exec-ptrace-check/check.h"

static void vput(struct ptrace_verdict *v, const char *format, va_list ap)
{
	size_t used = strlen(v->line);

	vsnprintf(v->line + used, sizeof v->line - used, format, ap);
}

// Adds to v's line as printf would, cut at its end.
__attribute__((format(printf, 2, 3)))
static void put(struct ptrace_verdict *v, const char *format, ...)
{
	va_list ap;

	va_start(ap, format);
	vput(v, format, ap);
	va_end(ap);
}

// A FAIL line, as fail writes it.
__attribute__((format(printf, 2, 3)))
static void broke(struct ptrace_verdict *v, const char *format, ...)
{
	va_list ap;

	put(v, "%s", fail_prefix);
	va_start(ap, format);
	vput(v, format, ap);
	va_end(ap);
	put(v, "\n");
	v->status = 1;
}

// What the tracee wrote, in quotes on one line: its first line alone, or
// all of it with its newlines shown as \n.
static void put_quoted(struct ptrace_verdict *v, const char *text, bool first_line)
{
	size_t used = strlen(v->line);
	// Room for the closing quote and the NUL.
	size_t room = sizeof v->line - 2;
	auto add = [&](char c) {
		if (used < room)
			v->line[used++] = c;
	};

	add('"');
	for (const char *p = text; *p != '\0'; p++)
		if (*p == '\n' && first_line)
			break;
		else if (*p == '\n')
			add('\\'), add('n');
		else
			add(*p);
	v->line[used++] = '"';
	v->line[used] = '\0';
}

const char *first_ok_line(const char *text)
{
	for (const char *line = text; *line != '\0';) {
		if (strncmp(line, ok_prefix, strlen(ok_prefix)) == 0)
			return line;
		const char *end = strchr(line, '\n');
		line = end != nullptr ? end + 1 : line + strlen(line);
	}
	return nullptr;
}

// Whether line is expected, to its newline.
static bool is_line(const char *line, const char *expected)
{
	size_t length = strlen(expected);

	return line != nullptr && strncmp(line, expected, length) == 0 &&
	    line[length] == '\n';
}

// The first guarantee about the exec stop that e breaks, as a FAIL line in
// v; false if none.
static bool judge_exec_stop(const struct ptrace_events *e, pid_t worker1,
    struct ptrace_verdict *v)
{
	if (!e->exec_seen && worker1 == 0) {
		broke(v, "the tracer saw no exec stop, expected one "
		    "from a worker thread as Parent PID %d", e->tracee);
	} else if (!e->exec_seen) {
		broke(v, "the tracer saw no exec stop, expected one "
		    "from thread %d as Parent PID %d", worker1, e->tracee);
	} else if (worker1 == 0) {
		broke(v, "the traced new image did not report the former thread "
		    "ID it was handed, expected the ID of the thread that called "
		    "execv");
	} else if (e->exec_tid != e->tracee) {
		broke(v, "the tracer saw the exec stop on thread %d, "
		    "expected it on Parent PID %d", e->exec_tid, e->tracee);
	} else if (e->former != static_cast<unsigned long>(worker1)) {
		broke(v, "the exec stop's former thread ID is %lu, "
		    "expected thread %d, the one that called execv", e->former,
		    worker1);
	} else {
		return false;
	}
	return true;
}

// The first guarantee about the ends of the threads and of the process
// that e breaks, as a FAIL line in v; false if none.
static bool judge_ends(const struct ptrace_events *e, pid_t worker1,
    struct ptrace_verdict *v)
{
	if (e->early_death != 0) {
		broke(v, "the tracer saw Parent PID %d end before the "
		    "exec stop, expected no report of the old main thread",
		    e->early_death);
		return true;
	}
	// Every thread but the exec'ing one must have ended by the exec stop:
	// its end already reported, or waiting to be.
	for (int i = 0; i < e->started_by_exec; i++) {
		const struct traced_thread *t = &e->started[i];
		if (!t->ended_by_exec && static_cast<unsigned long>(t->tid) != e->exec_former) {
			broke(v, "the end of thread %d was not reported by the "
			    "exec stop from thread %d", t->tid, worker1);
			return true;
		}
	}
	if (e->former_death != 0) {
		broke(v, "the tracer saw thread %d end after its exec, "
		    "expected it to live on as Parent PID %d", e->former_death,
		    e->tracee);
		return true;
	}
	for (int i = 0; i < e->started_count; i++) {
		const struct traced_thread *t = &e->started[i];
		if (!t->ended_by_exec && !t->ended_later && t->tid != worker1) {
			broke(v, "the tracer saw no end of thread %d, "
			    "expected one by the exec", t->tid);
			return true;
		}
	}
	if (e->exits != 1) {
		broke(v, "the tracer saw %d exit statuses of Parent PID "
		    "%d, expected one", e->exits, e->tracee);
		return true;
	}
	return false;
}

// The traced new image's verdict, which the tracer passed on but its OK
// line: its own FAIL or "nothing was checked" stands; its OK line must be
// exec-nonleader-check's for the traced process. False if it is.
static bool judge_new_image(const struct ptrace_events *e, pid_t worker1,
    struct ptrace_verdict *v)
{
	if (strstr(e->err, fail_prefix) != nullptr ||
	    strstr(e->err, nothing_was_checked) != nullptr) {
		v->status = 1;
		return true;
	}
	char expected[256];
	struct verdict_ids traced_ids = { .pid = e->tracee, .thread = worker1 };
	format_verdict(expected, sizeof expected, exec_nonleader_check.ok_form,
	    &traced_ids, nullptr);
	const char *ok_line = first_ok_line(e->err);
	if (is_line(ok_line, expected))
		return false;
	put(v, "%sthe traced new image said ", fail_prefix);
	put_quoted(v, ok_line != nullptr ? ok_line : e->err, ok_line != nullptr);
	put(v, ", expected ");
	put_quoted(v, expected, true);
	put(v, "\n");
	v->status = 1;
	return true;
}

void judge_ptrace_events(const struct ptrace_events *e, struct ptrace_verdict *v)
{
	// Known by its own report, not by the order of the clone events.
	pid_t worker1 = e->reported_former;
	bool tracee_failed = e->exits >= 1 && (!WIFEXITED(e->exit_status) ||
	    WEXITSTATUS(e->exit_status) != 0);

	v->status = 1;
	v->line[0] = '\0';
	// A tracee that failed before its exec, and said why (a set-up call
	// of the launcher, a sleeper that woke), has made the report.
	if (!e->exec_seen && tracee_failed && e->err[0] != '\0')
		return;
	if (e->started_count < 2) {
		put(v, "%s: the tracee started %d of its 2 threads: %s\n",
		    program_name, e->started_count, nothing_was_checked);
		return;
	}
	if (judge_exec_stop(e, worker1, v) || judge_ends(e, worker1, v) ||
	    judge_new_image(e, worker1, v))
		return;
	if (tracee_failed) {
		broke(v, "the traced process ended with wait status "
		    "%#x, expected exit status 0", e->exit_status);
		return;
	}
	struct verdict_ids ids = { .pid = e->tracer, .thread = worker1,
		.traced = e->tracee };
	format_verdict(v->line, sizeof v->line - 1, exec_ptrace_check.ok_form, &ids, nullptr);
	put(v, "\n");
	v->status = 0;
}
