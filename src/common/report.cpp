// Verdicts and reports, formed from the running check's declaration.

#include "common/report.h"

#include "common/claim.h"
#include "common/workers.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

const struct check_declaration *running_check;
const char *program_name = "exec-checks";

// The numbers a form may name, in the order of struct verdict_ids.
static const char *const field_names[] = {
	"{pid}", "{main}", "{thread}", "{tid}", "{traced}", "{signal}",
};
enum { field_pid, field_main, field_thread, field_tid, field_traced, field_signal,
	field_count };

// Where each of them is in struct verdict_ids.
static int32_t verdict_ids::*const field_members[field_count] = {
	&verdict_ids::pid, &verdict_ids::main, &verdict_ids::thread,
	&verdict_ids::tid, &verdict_ids::traced, &verdict_ids::signal,
};

// Which number a {name} at form stands for, and the length of the name
// with its braces; -1 for a brace that begins none.
static int field_at(const char *form, size_t *length)
{
	for (int i = 0; i < field_count; i++) {
		*length = strlen(field_names[i]);
		if (strncmp(form, field_names[i], *length) == 0)
			return i;
	}
	return -1;
}

size_t format_verdict(char *out, size_t size, const char *form,
    const struct verdict_ids *ids, const char *more)
{
	size_t used = 0;
	// Appends n bytes of text, or the number, keeping out terminated.
	auto put = [&](const char *text, size_t n) {
		if (used < size) {
			size_t room = size - used - 1;
			memcpy(out + used, text, n < room ? n : room);
			out[used + (n < room ? n : room)] = '\0';
		}
		used += n;
	};

	if (size > 0)
		out[0] = '\0';
	for (const char *p = form; *p != '\0';) {
		size_t length;
		int field = *p == '{' ? field_at(p, &length) : -1;
		if (field >= 0) {
			char number[16];
			put(number, snprintf(number, sizeof number, "%d",
			    ids->*field_members[field]));
			p += length;
		} else if (strncmp(p, "{more}", 6) == 0) {
			if (more != nullptr && *more != '\0') {
				put("; ", 2);
				put(more, strlen(more));
			}
			p += 6;
		} else {
			size_t n = strcspn(p + 1, "{") + 1;
			put(p, n);
			p += n;
		}
	}
	return used;
}

bool matches_ok_form(const char *form, const char *line, pid_t pid)
{
	struct verdict_ids ids = {};
	bool seen[field_count] = {};
	const char *at = line, *more = nullptr;

	// Read each number where the form has one; then the numbers must be
	// what their names say, and the line must be the form written out
	// with them, which no sign, blank, leading zero or trailing text
	// survives.
	for (const char *p = form; *p != '\0';) {
		size_t length;
		int field = *p == '{' ? field_at(p, &length) : -1;
		if (field < 0 && strcmp(p, "{more}") == 0) {
			if (strncmp(at, "; ", 2) == 0 && at[2] != '\0')
				more = at + 2;
			at += strlen(at);
			p += 6;
			continue;
		}
		if (field < 0) {
			if (*at != *p)
				return false;
			at++, p++;
			continue;
		}
		char *end;
		errno = 0;
		long value = strtol(at, &end, 10);
		if (end == at || errno != 0 || value < INT32_MIN || value > INT32_MAX)
			return false;
		seen[field] = true;
		ids.*field_members[field] = static_cast<int32_t>(value);
		at = end;
		p += length;
	}
	if (*at != '\0')
		return false;
	if (seen[field_pid] && ids.pid != pid)
		return false;
	if (seen[field_main] && ids.main != pid)
		return false;
	if (seen[field_thread] && (ids.thread <= 0 || ids.thread == pid))
		return false;
	if (seen[field_traced] && (ids.traced <= 0 || ids.traced == pid ||
	    (seen[field_thread] && ids.traced == ids.thread)))
		return false;
	if (seen[field_signal] && (ids.signal < SIGRTMIN || ids.signal > SIGRTMAX))
		return false;
	// {pid} stands for the process the runner started, also where the
	// form names it twice.
	ids.pid = ids.main = pid;
	char expected[512];
	if (format_verdict(expected, sizeof expected, form, &ids, more) >= sizeof expected)
		return false;
	return strcmp(line, expected) == 0;
}

// A report that did not reach standard error whole: said on standard
// output, where that still works, and status 1, since a reader of the
// status alone must not take a report nobody could read for a pass.
[[noreturn]] static void unwritten(int error)
{
	char line[256];
	int length = snprintf(line, sizeof line, "%s: cannot write the report on standard "
	    "error: %s\n", program_name, strerror(error));
	if (length > 0)
		(void)!write(1, line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
	_exit(1);
}

// line on standard error, or unwritten.
static void put_report(const char *line)
{
	if (fputs(line, stderr) == EOF)
		unwritten(errno);
}

static void write_verdict(const char *form, const struct verdict_ids *ids, const char *more)
{
	char line[1536];

	// One write, as write_report's.
	size_t length = format_verdict(line, sizeof line - 1, form, ids, more);
	if (length > sizeof line - 2)
		length = sizeof line - 2;
	line[length] = '\n';
	line[length + 1] = '\0';
	put_report(line);
}

void say_ok(const struct verdict_ids *ids)
{
	write_verdict(running_check->ok_form, ids, nullptr);
}

void pass(const struct verdict_ids *ids)
{
	say_ok(ids);
	end_this_thread();
}

void pass_by_pthread_exit(const struct verdict_ids *ids)
{
	say_ok(ids);
	pthread_exit(nullptr);
}

void pass_noting(const struct verdict_ids *ids, const char *more)
{
	write_verdict(running_check->ok_form, ids, more);
	end_this_thread();
}

void fail_as_declared(const struct verdict_ids *ids, const char *more)
{
	write_verdict(running_check->fail_form, ids, more);
	exit(1);
}

// head, then the rest as vprintf writes it, and a newline: one line, in one
// write (standard error is unbuffered), so that no other output of the
// process can come between its parts.
static void write_report(const char *head, const char *format, va_list ap)
{
	char line[1024];
	int length = snprintf(line, sizeof line, "%s", head);

	if (length < 0 || static_cast<size_t>(length) >= sizeof line - 1)
		length = 0;
	vsnprintf(line + length, sizeof line - length - 1, format, ap);
	strcat(line, "\n");
	put_report(line);
}

void append_item(char *list, size_t size, const char *format, ...)
{
	size_t used = strlen(list);
	va_list ap;

	if (used != 0) {
		if (used + 2 >= size)
			return;
		used += snprintf(list + used, size - used, "; ");
	}
	va_start(ap, format);
	vsnprintf(list + used, size - used, format, ap);
	va_end(ap);
}

void vfail(const char *format, va_list ap)
{
	write_report(fail_prefix, format, ap);
	exit(1);
}

void fail(const char *format, ...)
{
	va_list ap;

	va_start(ap, format);
	vfail(format, ap);
}

void could_not_run(const char *format, ...)
{
	char head[128];
	va_list ap;

	snprintf(head, sizeof head, "%s: ", program_name);
	va_start(ap, format);
	write_report(head, format, ap);
	va_end(ap);
	exit(1);
}

void does_not_apply(const char *format, ...)
{
	char head[128];
	va_list ap;

	snprintf(head, sizeof head, "%s: %s: ", program_name, does_not_apply_here);
	va_start(ap, format);
	write_report(head, format, ap);
	va_end(ap);
	exit(does_not_apply_status);
}

// perror's report of call, named as the convention wants it.
static void report_call(const char *call)
{
	char message[128];

	snprintf(message, sizeof message, "%s\n", call);
	perror(message);
}

void die(const char *call)
{
	report_call(call);
	exit(1);
}

void die_at_once(const char *call)
{
	// Workers that fail the same call at once would each say so: the
	// first to claim the verdict reports, and the others wait for it to
	// end the process.
	claim_report();
	report_call(call);
	_exit(1);
}

void die_with(const char *call, int error)
{
	errno = error;
	die(call);
}
