// How the end of a check maps to a result. Only status 0 with the check's
// exact OK line, for the process that was started, and nothing else on
// stderr is a pass; a broken guarantee needs the check's own FAIL report
// (or a report after its OK line) and status 1; everything else, from a
// set-up failure to a signal or the time limit, is a check that could not
// run. A check that does not apply here says so in its own words, with
// status 4.

#include "verdict.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include "common/report.h"

// A sleeper's line when the exec left it behind (outlived_thread,
// outlived_exec): before any OK line it means the exec never completed, so
// the check never got to look.

static void say(struct verdict *v, enum outcome outcome, const char *format, ...)
{
	va_list ap;

	v->outcome = outcome;
	va_start(ap, format);
	vsnprintf(v->reason, sizeof v->reason, format, ap);
	va_end(ap);
}

// The line of text that starts at start, copied without its newline.
static void copy_line(const char *start, char *line, size_t size)
{
	size_t length = strcspn(start, "\n");

	if (length >= size)
		length = size - 1;
	memcpy(line, start, length);
	line[length] = '\0';
}

// The first line of text that begins with prefix, or null.
static const char *line_starting(const char *text, const char *prefix)
{
	size_t length = strlen(prefix);

	for (const char *p = text; p != nullptr && *p != '\0';) {
		if (strncmp(p, prefix, length) == 0)
			return p;
		p = strchr(p, '\n');
		if (p != nullptr)
			p++;
	}
	return nullptr;
}

const char *signal_name(int sig)
{
	static const struct {
		int number;
		const char *name;
	} names[] = {
		{ SIGHUP, "SIGHUP" }, { SIGINT, "SIGINT" }, { SIGQUIT, "SIGQUIT" },
		{ SIGILL, "SIGILL" }, { SIGTRAP, "SIGTRAP" }, { SIGABRT, "SIGABRT" },
		{ SIGBUS, "SIGBUS" }, { SIGFPE, "SIGFPE" }, { SIGKILL, "SIGKILL" },
		{ SIGUSR1, "SIGUSR1" }, { SIGSEGV, "SIGSEGV" }, { SIGUSR2, "SIGUSR2" },
		{ SIGPIPE, "SIGPIPE" }, { SIGALRM, "SIGALRM" }, { SIGTERM, "SIGTERM" },
		{ SIGSYS, "SIGSYS" },
	};

	for (const auto &n : names)
		if (n.number == sig)
			return n.name;
	return "a signal";
}

void judge_run(const struct check_declaration *c, const struct run_end *end, struct verdict *v)
{
	v->outcome = PASSED;
	v->timed_out = false;
	v->reason[0] = '\0';

	if (end->spawn_error != 0) {
		if (end->cannot != nullptr)
			say(v, COULD_NOT_RUN, "%s", end->cannot);
		else
			say(v, COULD_NOT_RUN, "cannot start %s: %s", c->name,
			    strerror(end->spawn_error));
		return;
	}
	if (end->timed_out) {
		// A FAIL line said before the run was killed is still the
		// check's verdict: a platform that breaks the guarantee may well
		// also hang what comes after. A sleeper's report that it
		// outlived the exec is not one: the exec itself never ended.
		const char *fail_at = line_starting(end->err, fail_prefix);
		char line[512];
		if (fail_at != nullptr) {
			copy_line(fail_at, line, sizeof line);
			if (strncmp(line, outlived_thread, strlen(outlived_thread)) != 0 ||
			    strstr(line, outlived_exec) == nullptr) {
				say(v, BROKE, "%s (then killed at the time limit of %g s)",
				    line, end->time_limit);
				return;
			}
		}
		v->timed_out = true;
		if (end->unreaped)
			say(v, COULD_NOT_RUN, "killed at the time limit of %g s, and "
			    "still not ended %g s after", end->time_limit, end->grace);
		else
			say(v, COULD_NOT_RUN, "killed at the time limit of %g s",
			    end->time_limit);
		return;
	}
	if (WIFSIGNALED(end->status)) {
		int sig = WTERMSIG(end->status);
		say(v, COULD_NOT_RUN, "killed by signal %d (%s)", sig, signal_name(sig));
		return;
	}
	if (!WIFEXITED(end->status)) {
		say(v, COULD_NOT_RUN, "ended with wait status %#x", end->status);
		return;
	}
	int status = WEXITSTATUS(end->status);

	// One pass over the lines: where the OK line is, the first FAIL line,
	// the first line after the OK line, and any line that says nothing was
	// checked or that looks like an OK line without being this run's.
	char line[512];
	const char *ok_at = nullptr, *fail_at = nullptr, *after_ok = nullptr;
	const char *nothing_at = nullptr, *stray_ok_at = nullptr;
	size_t lines = 0;
	for (const char *p = end->err; *p != '\0';) {
		const char *next = strchr(p, '\n');
		next = next == nullptr ? p + strlen(p) : next + 1;
		copy_line(p, line, sizeof line);
		lines++;
		if (ok_at != nullptr && after_ok == nullptr)
			after_ok = p;
		if (ok_at == nullptr && matches_ok_form(c->ok_form, line, end->pid))
			ok_at = p;
		else if (strncmp(line, ok_prefix, strlen(ok_prefix)) == 0 &&
		    stray_ok_at == nullptr)
			stray_ok_at = p;
		if (strncmp(line, fail_prefix, strlen(fail_prefix)) == 0 &&
		    fail_at == nullptr)
			fail_at = p;
		if (strstr(line, nothing_was_checked) != nullptr && nothing_at == nullptr)
			nothing_at = p;
		p = next;
	}

	if (nothing_at != nullptr) {
		copy_line(nothing_at, line, sizeof line);
		say(v, COULD_NOT_RUN, "%s", line);
		return;
	}

	if (status == does_not_apply_status) {
		char expected[128];
		int length = snprintf(expected, sizeof expected, "%s: %s: ", c->name,
		    does_not_apply_here);
		const char *reason = end->err + length;
		if (lines == 1 && strncmp(end->err, expected, length) == 0 &&
		    *reason != '\n' && *reason != '\0') {
			copy_line(reason, line, sizeof line);
			say(v, SKIPPED, "%s", line);
		} else {
			say(v, COULD_NOT_RUN, "exit status %d without a \"%s: %s: "
			    "reason\" line", does_not_apply_status, c->name,
			    does_not_apply_here);
		}
		return;
	}

	if (fail_at != nullptr && (ok_at == nullptr || fail_at < ok_at)) {
		copy_line(fail_at, line, sizeof line);
		if (strncmp(line, outlived_thread, strlen(outlived_thread)) == 0 &&
		    strstr(line, outlived_exec) != nullptr)
			say(v, COULD_NOT_RUN, "the exec never completed: %s", line);
		else if (status == 1)
			say(v, BROKE, "%s", line);
		else
			say(v, COULD_NOT_RUN, "exit status %d with the report \"%s\"",
			    status, line);
		return;
	}

	if (ok_at != nullptr) {
		if (status == 0 && lines == 1) {
			// A FAIL line is never part of a pass, on whichever
			// stream another process of the run wrote it.
			const char *out_fail = line_starting(end->out, fail_prefix);
			if (out_fail == nullptr)
				return; // the pass
			copy_line(out_fail, line, sizeof line);
			say(v, COULD_NOT_RUN, "exit status 0 with a FAIL line on stdout: %s", line);
			return;
		}
		if (after_ok != nullptr) {
			copy_line(after_ok, line, sizeof line);
			if (status == 1)
				say(v, BROKE, "%s", line);
			else
				say(v, COULD_NOT_RUN, "exit status %d with \"%s\" after the OK line",
				    status, line);
		} else if (lines > 1) {
			say(v, COULD_NOT_RUN, "exit status %d with other lines before the "
			    "OK line", status);
		} else {
			say(v, COULD_NOT_RUN, "exit status %d after the OK line, with no "
			    "report", status);
		}
		return;
	}

	if (stray_ok_at != nullptr) {
		copy_line(stray_ok_at, line, sizeof line);
		say(v, COULD_NOT_RUN, "an OK line that is not this check's for PID %d: %s",
		    (int)end->pid, line);
		return;
	}
	say(v, COULD_NOT_RUN, "exit status %d with no verdict", status);
}
