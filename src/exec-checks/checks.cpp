// The table of checks. A check enters the suite as a row here: its name,
// what it checks, and how to tell its OK line from anything else.
//
// An OK line counts only if it names the process the runner started: a
// line about some other process (a wrapper that forked, an exec that ran
// the new image elsewhere) says nothing about the run that was asked for.

#include "checks.h"

#include "../exec-failed-check/entry.h"
#include "../exec-nonleader-check/entry.h"
#include "../exec-signals-check/entry.h"
#include "../exec-ptrace-check/entry.h"
#include "../exec-tid-check/entry.h"
#include "../exec-zombie-leader-check/entry.h"
#include "../exec-race-check/entry.h"
#include "../exec-blocked-check/entry.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>

// Each form is rebuilt from the values it must hold and compared whole, so
// that no sign, blank, leading zero or trailing text slips through.

static bool tid_check_ok(const char *line, pid_t pid)
{
	char expected[64];

	snprintf(expected, sizeof expected, "OK: Parent PID %d == Parent PID %d",
	    (int)pid, (int)pid);
	return strcmp(line, expected) == 0;
}

// An OK line of a check whose exec a worker makes: prefix, then the
// worker's former ID, which is a valid thread ID other than the process ID,
// and the rest of the line as form gives it (the ID, then the process ID).
static bool worker_exec_ok(const char *line, pid_t pid, const char *prefix,
    const char *form)
{
	size_t length = strlen(prefix);
	char expected[160];

	if (strncmp(line, prefix, length) != 0)
		return false;
	long thread = strtol(line + length, nullptr, 10);
	if (thread <= 0 || thread == pid)
		return false;
	snprintf(expected, sizeof expected, form, thread, (int)pid);
	return strcmp(line, expected) == 0;
}

static bool nonleader_check_ok(const char *line, pid_t pid)
{
	return worker_exec_ok(line, pid, "OK: exec from thread ",
	    "OK: exec from thread %ld runs as Parent PID %d");
}

static bool zombie_leader_check_ok(const char *line, pid_t pid)
{
	return worker_exec_ok(line, pid, "OK: exec from thread ",
	    "OK: exec from thread %ld after the main thread exited runs as "
	    "Parent PID %d");
}

// The winner was one of the two workers, never the main thread.
static bool race_check_ok(const char *line, pid_t pid)
{
	return worker_exec_ok(line, pid, "OK: of two execs at once, thread ",
	    "OK: of two execs at once, thread %ld's ran, as Parent PID %d");
}

static bool signals_check_ok(const char *line, pid_t pid)
{
	static const char prefix[] = "OK: exec from thread ";
	static const char before_signal[] = "dropped the other thread's signal ";
	char expected[256];

	if (strncmp(line, prefix, sizeof prefix - 1) != 0)
		return false;
	// As for the companion: the exec'ing thread was not the main thread;
	// and the dropped signal is one of the real-time signals.
	long thread = strtol(line + sizeof prefix - 1, nullptr, 10);
	if (thread <= 0 || thread == pid)
		return false;
	const char *at = strstr(line, before_signal);
	if (at == nullptr)
		return false;
	long signal = strtol(at + sizeof before_signal - 1, nullptr, 10);
	if (signal < SIGRTMIN || signal > SIGRTMAX)
		return false;
	snprintf(expected, sizeof expected, "OK: exec from thread %ld kept its "
	    "mask and the pending SIGUSR1 and SIGUSR2, dropped the other "
	    "thread's signal %ld, reset SIGTERM and the alternate stack, kept "
	    "SIGPIPE ignored; runs as Parent PID %d", thread, signal, (int)pid);
	return strcmp(line, expected) == 0;
}

// The tracer is the process the runner started; the traced process and
// the exec'ing thread are others, each with an ID of its own.
static bool ptrace_check_ok(const char *line, pid_t pid)
{
	char expected[128];
	long thread, traced;

	if (sscanf(line, "OK: tracer %*d saw the exec from thread %ld as Parent PID %ld",
	    &thread, &traced) != 2)
		return false;
	if (thread <= 0 || traced <= 0 || thread == traced || traced == pid ||
	    thread == pid)
		return false;
	snprintf(expected, sizeof expected, "OK: tracer %d saw the exec from thread "
	    "%ld as Parent PID %ld, and one exit", (int)pid, thread, traced);
	return strcmp(line, expected) == 0;
}

static bool failed_check_ok(const char *line, pid_t pid)
{
	return worker_exec_ok(line, pid, "OK: 3 failed execs from thread ",
	    "OK: 3 failed execs from thread %ld left all 3 threads of Parent PID "
	    "%d running");
}

static bool blocked_check_ok(const char *line, pid_t pid)
{
	char expected[160];

	snprintf(expected, sizeof expected, "OK: exec ended 6 threads blocked in "
	    "futex, read, nanosleep, poll, sigsuspend and a loop; runs as Parent "
	    "PID %d", (int)pid);
	return strcmp(line, expected) == 0;
}

const struct check checks[] = {
	{ "exec-tid-check",
	  "execv from the main thread keeps its thread ID while other threads live",
	  tid_check_ok, exec_tid_check_main },
	{ "exec-nonleader-check",
	  "execv from another thread runs as the main thread, with the process ID",
	  nonleader_check_ok, exec_nonleader_check_main },
	{ "exec-zombie-leader-check",
	  "execv from a thread after the main thread exited runs as a live main thread",
	  zombie_leader_check_ok, exec_zombie_leader_check_main },
	{ "exec-failed-check",
	  "three failed execs from a thread leave all threads running with their IDs",
	  failed_check_ok, exec_failed_check_main },
	{ "exec-race-check",
	  "execv from two threads at once runs one image, as the main thread",
	  race_check_ok, exec_race_check_main },
	{ "exec-signals-check",
	  "execv from another thread hands on its mask and pending signals, not another's",
	  signals_check_ok, exec_signals_check_main },
	{ "exec-ptrace-check",
	  "a tracer sees a traced execv from another thread as ptrace(2) describes it",
	  ptrace_check_ok, exec_ptrace_check_main },
	{ "exec-blocked-check",
	  "execv from the main thread ends threads blocked in any call or spinning",
	  blocked_check_ok, exec_blocked_check_main },
};

const size_t check_count = sizeof checks / sizeof checks[0];

const struct check *find_check(const char *name)
{
	for (size_t i = 0; i < check_count; i++)
		if (strcmp(checks[i].name, name) == 0)
			return &checks[i];
	return nullptr;
}

const char check_identity_variable[] = "EXEC_CHECKS_AS";

// The check whose name path's last part is, or null.
static const struct check *check_at(const char *path)
{
	if (path == nullptr)
		return nullptr;
	const char *name = strrchr(path, '/');
	return find_check(name != nullptr ? name + 1 : path);
}

const struct check *check_to_be(const char *argv0)
{
	const char *as = getenv(check_identity_variable);
	const struct check *c = as != nullptr ? find_check(as) : nullptr;

	// argv[0] first, as busybox reads it (a binfmt_misc registration may
	// have needed the file itself to be named otherwise); then the path
	// the kernel executed, for a link started with an argv[0] of the
	// caller's choosing.
	if (c == nullptr)
		c = check_at(argv0);
	if (c == nullptr)
		c = check_at(reinterpret_cast<const char *>(getauxval(AT_EXECFN)));
	return c;
}

void list_checks()
{
	size_t width = 0;

	for (size_t i = 0; i < check_count; i++)
		if (strlen(checks[i].name) > width)
			width = strlen(checks[i].name);
	// Names first and padded, so that the first field of each line is
	// the name to pass back.
	for (size_t i = 0; i < check_count; i++)
		printf("%-*s  %s\n", (int)width, checks[i].name, checks[i].description);
	exit(0);
}
