// How a check reports, and the phrases that the runner and the tracer read
// back: the one place that spells them.
#ifndef EXEC_CHECK_REPORT_H
#define EXEC_CHECK_REPORT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "common/check.h"

// Every verdict line begins with one of these.
inline constexpr char ok_prefix[] = "OK: ";
inline constexpr char fail_prefix[] = "FAIL: ";
// The ends of a report that the check could not run: the situation it
// needs never came about, or its arguments name nothing to compare.
inline constexpr char nothing_was_checked[] = "nothing was checked";
inline constexpr char nothing_to_check[] = "nothing to check";
// "NAME: does not apply here: REASON", with status 4: a platform that does
// not allow what the check needs (see needs_ptrace).
inline constexpr char does_not_apply_here[] = "does not apply here";
inline constexpr int does_not_apply_status = 4;
// A sleeper that the exec left behind: "FAIL: thread T outlived the exec
// of Parent PID P".
inline constexpr char outlived_thread[] = "FAIL: thread ";
inline constexpr char outlived_exec[] = " outlived the exec of Parent PID ";

// The numbers a verdict form names ({pid}, {main}, ... in check.h); a
// verdict sets those its forms name.
struct verdict_ids {
	int32_t pid = 0, main = 0, thread = 0, tid = 0, traced = 0, signal = 0;
};

// form with its numbers put in, and more in place of {more}, into out
// (truncated to size); the length the whole would have, as snprintf.
size_t format_verdict(char *out, size_t size, const char *form,
    const struct verdict_ids *ids, const char *more);

// Whether line (without its newline) is form's OK line for a run started as
// process pid: every number where form has one, written as %d writes it,
// {pid} and {main} that process, {thread} another thread's ID, {traced}
// another process's, {signal} a real-time signal; and a {more} at its end
// nothing, or "; " and further text.
bool matches_ok_form(const char *form, const char *line, pid_t pid);

// The OK line of the check that is running, as its declaration forms it.
void say_ok(const struct verdict_ids *ids);

// say_ok, then the main thread ends rather than the process, which checks once more
// that no thread of the launcher's image survived the exec: the process
// ends, with status 0, only when none is left. The thread ends as the
// kernel ends it (end_this_thread, common/workers.h), with no unwinding.
[[noreturn]] void pass(const struct verdict_ids *ids);

// pass for a check whose OK form ends in {more}: more (if not null or
// empty) after a "; ", what the run could not check.
[[noreturn]] void pass_noting(const struct verdict_ids *ids, const char *more);

// pass, with the thread ended by the C library's pthread_exit, for a check
// whose verdict includes that exit: glibc's unwinds the stack (loading
// libgcc_s.so.1 in a dynamic build) and, in the last thread, calls exit(0).
[[noreturn]] void pass_by_pthread_exit(const struct verdict_ids *ids);

// Its FAIL line, as its declaration forms it, more (if not null) after a
// "; "; status 1.
[[noreturn]] void fail_as_declared(const struct verdict_ids *ids, const char *more);

// "FAIL: " and the rest as printf writes it, on standard error; status 1.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// fail with the rest as vprintf takes it.
[[noreturn]] void vfail(const char *format, va_list ap);

// "NAME: " and the rest, a report that the check could not run (it ends in
// nothing_to_check or nothing_was_checked); status 1.
[[noreturn]] void could_not_run(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "NAME: does not apply here: " and the rest; status 4.
[[noreturn]] void does_not_apply(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A set-up call that failed, reported as perror reports it with the call's
// name followed by a newline, so that the reason starts a line of its own;
// status 1. die_with is for the calls that return their error rather than
// set errno (pthread's).
[[noreturn]] void die(const char *call);
[[noreturn]] void die_with(const char *call, int error);
// die for a worker thread while the main thread may be writing a progress
// line: ends the process without flushing standard output, which exit would
// write a second time; and once, by the one thread that takes the claim
// (claim_report), however many fail at once.
[[noreturn]] void die_at_once(const char *call);

// Adds an item, as printf writes it, to list (of size bytes), after a
// "; " if it holds one already; cut at its end. The items of a FAIL line
// or of a report, each found on its own.
void append_item(char *list, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The check that is running, set by run_check before anything else: its
// name begins every report that it could not run and its --version line
// (one file may hold several checks).
extern const struct check_declaration *running_check;
extern const char *program_name;

#endif
