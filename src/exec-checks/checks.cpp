// The table of checks. A check enters the suite as a row here: its name,
// what it checks, and how to tell its OK line from anything else.
//
// An OK line counts only if it names the process the runner started: a
// line about some other process (a wrapper that forked, an exec that ran
// the new image elsewhere) says nothing about the run that was asked for.

#include "checks.h"

#include "../exec-nonleader-check/entry.h"
#include "../exec-tid-check/entry.h"
#include "../exec-zombie-leader-check/entry.h"
#include "../exec-blocked-check/entry.h"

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

static bool nonleader_check_ok(const char *line, pid_t pid)
{
	static const char prefix[] = "OK: exec from thread ";
	char expected[96];

	if (strncmp(line, prefix, sizeof prefix - 1) != 0)
		return false;
	// The exec'ing thread was another thread than the main one, so its
	// ID is a valid thread ID other than the process ID.
	long thread = strtol(line + sizeof prefix - 1, nullptr, 10);
	if (thread <= 0 || thread == pid)
		return false;
	snprintf(expected, sizeof expected,
	    "OK: exec from thread %ld runs as Parent PID %d", thread, (int)pid);
	return strcmp(line, expected) == 0;
}

static bool zombie_leader_check_ok(const char *line, pid_t pid)
{
	static const char prefix[] = "OK: exec from thread ";
	char expected[128];

	if (strncmp(line, prefix, sizeof prefix - 1) != 0)
		return false;
	// As for the companion: the exec'ing thread was not the main thread.
	long thread = strtol(line + sizeof prefix - 1, nullptr, 10);
	if (thread <= 0 || thread == pid)
		return false;
	snprintf(expected, sizeof expected, "OK: exec from thread %ld after the "
	    "main thread exited runs as Parent PID %d", thread, (int)pid);
	return strcmp(line, expected) == 0;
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
