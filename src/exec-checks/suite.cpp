// The runs and their results. One thread waits in poll for any of the runs
// in flight: their output pipes, a pipe that the SIGCHLD handler writes
// to, and the nearest time limit. Each run is a process of its own, in a
// process group of its own, so that its time limit and its end reach
// everything it started.

#include "suite.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "check_program.h"
#include "init.h"
#include "junit.h"
#include "verdict.h"

static void print_machine();
static bool describe_machine(char *text, size_t size);
struct suite;
static void reap_orphans(struct suite *s);

extern char **environ;

// More than any check writes; a run that floods its pipes keeps the first
// part, and says that it was cut.
static const size_t output_cap = 64 * 1024;

struct text {
	char *data; // NUL-terminated, or null while empty
	size_t length;
	bool cut;
};

struct run {
	const struct check_declaration *check;
	size_t result;       // index into the results
	long number;         // which of the check's runs, from 1
	pid_t pid;           // 0 when the slot is free
	int fds[2];          // stdout, stderr; -1 once closed
	struct text out, err;
	int64_t started_ms;
	int64_t deadline_ms;
	bool timed_out;
	// Its main process has ended (a zombie still, holding the group's
	// number): its output is read until both pipes are at their end, or
	// until grace_end_ms.
	bool ended;
	int64_t grace_end_ms;
	// When it was killed at its time limit: a process still not ended a
	// grace later is given up on, so that a kernel that never ends or
	// never reports it cannot hold the whole suite.
	int64_t killed_ms;
};

// A check's result over all its runs.
struct result {
	const struct check_declaration *check;
	long started, ended;
	long counts[4];           // by outcome
	enum outcome worst;
	struct verdict kept;      // of the kept run
	long kept_number;
	struct text kept_out, kept_err;
	bool kept_lingered;       // the kept run's output outlived its grace
	bool have_kept;
	int64_t run_ms;           // all its runs took
};

static int child_ended[2] = { -1, -1 }; // the SIGCHLD handler's pipe
static int stdin_fd = -1;
// The runs in flight, for the handler of a signal that stops the runner.
static struct run *volatile flight_slots;
static volatile long flight_jobs;
// How long a run's output is read after its main process ended.
static int64_t grace_ms = 1000;

static void note_child_ended(int)
{
	int saved = errno;

	(void)!write(child_ended[1], "", 1);
	errno = saved;
}

static const int stop_signals[] = { SIGHUP, SIGINT, SIGTERM };

// Blocks the signals that stop the runner while a run's slot changes
// hands, so that the handler sees every process of a run; release_stops
// puts back the mask the runner had, which may block them itself.
static void hold_stops(sigset_t *old)
{
	sigset_t set;

	sigemptyset(&set);
	for (int sig : stop_signals)
		sigaddset(&set, sig);
	sigprocmask(SIG_BLOCK, &set, old);
}

static void release_stops(const sigset_t *old)
{
	sigprocmask(SIG_SETMASK, old, nullptr);
}

// The signal that stopped the runner, 0 while none has.
static volatile sig_atomic_t stopped_by;
// Standard output's file status flags before the stop made it
// non-blocking, or -1 where it did not.
static volatile sig_atomic_t stdout_flags = -1;

// Kills every run in flight, with its group, at once: a harness that gives
// up on the suite must not leave a hanging check behind, whatever the
// runner is doing. The runner may be blocked in a write to a reader that
// is gone or stopped (a pipe nobody reads, a terminal held by XOFF): the
// signal ends that write, and standard output is made non-blocking, so
// that what cannot be written now is given up, as the rest of the report
// is, rather than waited for. The main loop then ends the report with what
// it has (end_stopped). Only async-signal-safe calls.
static void stop_runs(int sig)
{
	int saved = errno;
	struct run *slots = flight_slots;
	long jobs = flight_jobs;

	if (stopped_by == 0)
		stopped_by = sig;
	for (long s = 0; slots != nullptr && s < jobs; s++) {
		pid_t pid = slots[s].pid;
		if (pid != 0) {
			kill(-pid, SIGKILL);
			kill(pid, SIGKILL);
		}
	}
	int flags = fcntl(1, F_GETFL);
	if (flags >= 0 && (flags & O_NONBLOCK) == 0 && stdout_flags < 0 &&
	    fcntl(1, F_SETFL, flags | O_NONBLOCK) == 0)
		stdout_flags = flags;
	(void)!write(child_ended[1], "", 1);
	errno = saved;
}

static int64_t now_ms()
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

[[noreturn]] static void die(const char *call)
{
	perror(call);
	exit(1);
}

static void append(struct text *t, const char *bytes, size_t length)
{
	if (t->length + length > output_cap) {
		length = output_cap - t->length;
		t->cut = true;
	}
	if (length == 0)
		return;
	char *grown = static_cast<char *>(realloc(t->data, t->length + length + 1));
	if (grown == nullptr)
		die("realloc");
	memcpy(grown + t->length, bytes, length);
	// The text is judged and shown as a C string: a NUL byte must not
	// hide what follows it.
	for (size_t i = 0; i < length; i++)
		if (grown[t->length + i] == '\0')
			grown[t->length + i] = '?';
	t->data = grown;
	t->length += length;
	t->data[t->length] = '\0';
}

static void clear(struct text *t)
{
	free(t->data);
	t->data = nullptr;
	t->length = 0;
	t->cut = false;
}

// Reads what is in fd now; closes it at its end.
static void drain(int *fd, struct text *t)
{
	char buf[4096];

	while (*fd >= 0) {
		ssize_t got = read(*fd, buf, sizeof buf);
		if (got > 0) {
			append(t, buf, (size_t)got);
			continue;
		}
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0 && errno == EAGAIN)
			return;
		close(*fd);
		*fd = -1;
	}
}

// Stdin for every check: /dev/null, or where there is none yet (an
// initramfs without /dev) a pipe with no writer, which reads as empty.
static void open_stdin()
{
	stdin_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (stdin_fd >= 0)
		return;
	int empty[2];
	if (pipe2(empty, O_CLOEXEC) != 0)
		die("pipe2");
	close(empty[1]);
	stdin_fd = empty[0];
}

// The ends of runs, and a harness that stops the runner, wake the poll.
// The runs are in process groups of their own, out of reach of a signal
// sent to the runner's group, so a runner that is stopped ends them first:
// a harness that gives up on the suite must not leave a hanging check
// behind. PID 1 gets no such signal but from the kernel, and may not die.
static void catch_signals()
{
	if (pipe2(child_ended, O_CLOEXEC | O_NONBLOCK) != 0)
		die("pipe2");
	struct sigaction sa;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = note_child_ended;
	sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
	sigemptyset(&sa.sa_mask);
	if (sigaction(SIGCHLD, &sa, nullptr) != 0)
		die("sigaction");
	if (running_as_init())
		return;
	sa.sa_handler = stop_runs;
	sa.sa_flags = 0;
	// One stop signal ends it; another must not interrupt the ending.
	for (int sig : stop_signals)
		sigaddset(&sa.sa_mask, sig);
	for (int sig : stop_signals) {
		struct sigaction old;
		// One the runner was started with ignored (SIGINT in a shell's
		// background job) stays ignored.
		if (sigaction(sig, nullptr, &old) != 0)
			die("sigaction");
		if (old.sa_handler != SIG_IGN && sigaction(sig, &sa, nullptr) != 0)
			die("sigaction");
	}
}

// Starts run r of its check. A check that cannot be started ends at once.
static void start_run(struct run *r, double time_limit, struct run_end *failed)
{
	struct check_start start;
	int out[2], err[2];

	r->pid = 0;
	failed->spawn_error = 0;
	failed->cannot = nullptr;
	if (!check_start_of(r->check->name, &start)) {
		failed->spawn_error = errno;
		return;
	}
	if (start.cannot != nullptr) {
		failed->spawn_error = ENOEXEC;
		failed->cannot = start.cannot;
		return;
	}
	if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
		die("pipe2");

	posix_spawn_file_actions_t actions;
	posix_spawnattr_t attr;
	sigset_t all, none;
	sigfillset(&all);
	sigemptyset(&none);
	int error;
	if ((error = posix_spawn_file_actions_init(&actions)) != 0 ||
	    (error = posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0)) != 0 ||
	    (error = posix_spawn_file_actions_adddup2(&actions, out[1], 1)) != 0 ||
	    (error = posix_spawn_file_actions_adddup2(&actions, err[1], 2)) != 0 ||
	    (error = posix_spawnattr_init(&attr)) != 0 ||
	    // Its own process group, so that the time limit reaches all of it;
	    // default signal handling and no signal blocked, whatever the
	    // runner was started with.
	    (error = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP |
		POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) != 0 ||
	    (error = posix_spawnattr_setpgroup(&attr, 0)) != 0 ||
	    (error = posix_spawnattr_setsigdefault(&attr, &all)) != 0 ||
	    (error = posix_spawnattr_setsigmask(&attr, &none)) != 0) {
		errno = error;
		die("posix_spawn set-up");
	}
	// The run is told which check to be; start.argv gives it the check's
	// name as its argv[0] too, as a link of that name would, unless it is
	// started through an emulator.
	pid_t pid;
	set_check_identity(r->check->name, getpid());
	sigset_t mask;
	hold_stops(&mask);
	error = posix_spawn(&pid, start.file, &actions, &attr, start.argv, environ);
	if (error == 0)
		r->pid = pid;
	release_stops(&mask);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attr);
	close(out[1]);
	close(err[1]);
	if (error != 0) {
		close(out[0]);
		close(err[0]);
		failed->spawn_error = error;
		return;
	}
	fcntl(out[0], F_SETFL, O_NONBLOCK);
	fcntl(err[0], F_SETFL, O_NONBLOCK);
	r->fds[0] = out[0];
	r->fds[1] = err[0];
	r->timed_out = false;
	r->ended = false;
	r->killed_ms = 0;
	r->started_ms = now_ms();
	r->deadline_ms = r->started_ms + (int64_t)(time_limit * 1000 + 0.5);
}

// Every byte the runner relays passes here: one that could upset a console
// or a TAP reader (a control byte but tab, or DEL) is shown as '?'. A
// carriage return, form feed or escape would otherwise start what a reader
// takes for a line of its own.
static void put_safe(const char *bytes, size_t length)
{
	for (size_t i = 0; i < length; i++) {
		unsigned char ch = (unsigned char)bytes[i];
		fputc(ch == '\t' || (ch >= 0x20 && ch != 0x7f) ? ch : '?', stdout);
	}
}

// One line of the report, formed as printf forms it, through put_safe.
static void put_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void put_line(const char *format, ...)
{
	char line[1024];
	va_list ap;

	va_start(ap, format);
	int length = vsnprintf(line, sizeof line, format, ap);
	va_end(ap);
	if (length < 0)
		length = 0;
	put_safe(line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
	fputc('\n', stdout);
}

// Writes text as diagnostic lines.
static void print_diagnostics(const struct text *t)
{
	if (t->data == nullptr)
		return;
	for (const char *p = t->data; *p != '\0';) {
		size_t length = strcspn(p, "\n");
		fputs(length > 0 ? "# " : "#", stdout);
		put_safe(p, length);
		fputc('\n', stdout);
		p += length;
		if (*p == '\n')
			p++;
	}
	if (t->cut)
		put_line("# (cut at %zu bytes)", output_cap);
}

// The outcome a result counts as: one whose runs did not all end, because
// the runner was stopped, is known only if a run broke.
static enum outcome counted_outcome(const struct result *res, long repeat)
{
	if (res->ended < repeat && res->worst != BROKE)
		return COULD_NOT_RUN;
	return res->worst;
}

// The runner's own lines about a result, without their "# ": the counts of
// its runs, why it was not ok, and what became of a run's output. Returns
// how many.
static const size_t max_notes = 3;
static size_t runner_notes(const struct result *res, long repeat, char notes[][1024])
{
	size_t n = 0;

	if (res->ended < repeat)
		snprintf(notes[n++], sizeof notes[0], "%ld of %ld runs ended before the runner "
		    "was stopped: %ld passed, %ld broke, %ld could not run, %ld skipped",
		    res->ended, repeat, res->counts[PASSED], res->counts[BROKE],
		    res->counts[COULD_NOT_RUN], res->counts[SKIPPED]);
	else if (repeat > 1)
		snprintf(notes[n++], sizeof notes[0], "%ld runs: %ld passed, %ld broke, "
		    "%ld could not run, %ld skipped", repeat, res->counts[PASSED],
		    res->counts[BROKE], res->counts[COULD_NOT_RUN], res->counts[SKIPPED]);
	const char *prefix = repeat > 1 ? "run " : "";
	char run[32] = "";
	if (repeat > 1)
		snprintf(run, sizeof run, "%ld of %ld: ", res->kept_number, repeat);
	if (res->worst == BROKE)
		snprintf(notes[n++], sizeof notes[0], "%s%sbroke: %s", prefix, run,
		    res->kept.reason);
	else if (res->worst == COULD_NOT_RUN)
		snprintf(notes[n++], sizeof notes[0], "%s%scould not run: %s", prefix, run,
		    res->kept.reason);
	if (res->kept_lingered)
		snprintf(notes[n++], sizeof notes[0], "%s%sits output was still open %g s after "
		    "its process ended: killed with its process group", prefix, run,
		    (double)grace_ms / 1000);
	return n;
}

// A check's result: the lines about it first, as diagnostics, and then its
// result line, so that a KTAP reader gives them to this check rather than
// to the next one. The words after the result line's '#' are the runner's
// own: a reason is made of what a run wrote, in which a TAP reader could
// find a TODO that excuses a failure. Only a skip's reason goes there,
// on a line that is ok anyway.
static void print_result(const struct result *res, size_t number, const struct options *opts)
{
	const char *name = res->check->name;
	long repeat = opts->repeat;
	char notes[max_notes][1024];

	size_t n = runner_notes(res, repeat, notes);
	for (size_t i = 0; i < n; i++)
		put_line("# %s", notes[i]);
	print_diagnostics(&res->kept_out);
	print_diagnostics(&res->kept_err);

	enum outcome outcome = counted_outcome(res, repeat);
	if (outcome == SKIPPED)
		put_line("ok %zu %s # SKIP %s", number, name, res->kept.reason);
	else if (outcome == PASSED)
		put_line("ok %zu %s", number, name);
	else if (outcome == BROKE)
		put_line("not ok %zu %s", number, name);
	else if (res->worst != COULD_NOT_RUN)
		put_line("not ok %zu %s # ERROR stopped by %s", number, name,
		    signal_name(stopped_by));
	else if (res->kept.timed_out)
		put_line("not ok %zu %s # TIMEOUT %g seconds", number, name, opts->timeout);
	else
		put_line("not ok %zu %s # ERROR could not run", number, name);
	fflush(stdout);
}

// Takes in the end of a run: its verdict counts towards its check's result,
// and its output is kept if it is the first run of the worst kind so far,
// first by number, not by the order in which parallel runs happen to end.
static void record(struct result *res, long number, const struct verdict *v,
    struct text *out, struct text *err, bool lingered)
{
	res->ended++;
	res->counts[v->outcome]++;
	if (!res->have_kept || v->outcome > res->worst ||
	    (v->outcome == res->worst && number < res->kept_number)) {
		res->worst = v->outcome;
		res->kept = *v;
		res->kept_number = number;
		clear(&res->kept_out);
		clear(&res->kept_err);
		res->kept_out = *out;
		res->kept_err = *err;
		res->kept_lingered = lingered;
		res->have_kept = true;
	} else {
		clear(out);
		clear(err);
	}
	memset(out, 0, sizeof *out);
	memset(err, 0, sizeof *err);
}

// Closes what is left open of run r's output, and forgets what it wrote.
static void discard_output(struct run *r)
{
	for (int &fd : r->fds)
		if (fd >= 0) {
			close(fd);
			fd = -1;
		}
	clear(&r->out);
	clear(&r->err);
}

// The run of slot r is over: its main process ended and its output is at
// its end, or its grace is up, or its time limit. Anything it left in its
// group is killed while its process, not yet reaped, still holds the
// group's number, then what it wrote is read and the run is judged. An
// output still open here had a writer that outlived the grace. A run whose
// process never ended after it was killed (unreaped) is judged without its
// status, and left as it is.
static void finish_run(struct run *r, struct result *results, double time_limit,
    bool unreaped)
{
	kill(-r->pid, SIGKILL);
	int status = 0;
	sigset_t mask;
	hold_stops(&mask);
	while (!unreaped && waitpid(r->pid, &status, 0) < 0)
		if (errno != EINTR)
			die("waitpid");
	pid_t pid = r->pid;
	r->pid = 0;
	release_stops(&mask);
	drain(&r->fds[0], &r->out);
	drain(&r->fds[1], &r->err);
	if (stopped_by != 0) {
		// Killed by the stop, most likely: not a verdict on the check.
		discard_output(r);
		return;
	}
	bool lingered = false;
	for (int &fd : r->fds)
		if (fd >= 0) {
			lingered = !r->timed_out;
			close(fd);
			fd = -1;
		}

	results[r->result].run_ms += now_ms() - r->started_ms;
	struct run_end end = { pid, status, r->timed_out, time_limit,
		r->err.data != nullptr ? r->err.data : "", 0,
		r->out.data != nullptr ? r->out.data : "", nullptr, unreaped,
		(double)grace_ms / 1000 };
	struct verdict v;
	judge_run(r->check, &end, &v);
	record(&results[r->result], r->number, &v, &r->out, &r->err, lingered);
}

// Whether the main process of run r has ended, left unreaped.
static bool has_ended(struct run *r, int64_t now)
{
	if (r->ended)
		return true;
	siginfo_t info;
	memset(&info, 0, sizeof info);
	if (waitid(P_PID, (id_t)r->pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
	    info.si_pid != r->pid)
		return false;
	r->ended = true;
	r->grace_end_ms = now + grace_ms;
	return true;
}

// The suite as it runs: its results, its slots for runs in flight, and the
// poll set over them (each descriptor with the run it is of).
struct suite {
	const struct options *opts;
	size_t n;                // checks selected
	struct result *results;  // one a check, in suite order
	struct run *slots;       // opts->jobs of them
	struct pollfd *fds;      // the signal pipe, then two a slot
	struct run **owners;     // of each of fds, null for the signal pipe
	size_t next_check;       // the next run to start is of this check
	size_t next_print;       // results are printed in order
	long running;
	bool init;               // the runner is PID 1
	int64_t started_ms;      // on the monotonic clock
	time_t started_at;
};

// The JUnit report's file, open from the start (null without --junit), and
// whether it could not be written.
static FILE *junit_file;
static bool junit_failed;

// Starts the next run in free slot r; a run that cannot be started is
// judged at once, and false returned, the slot still free.
static bool start_next(struct suite *s, struct run *r)
{
	struct result *res = &s->results[s->next_check];

	memset(r, 0, sizeof *r);
	r->check = res->check;
	r->result = s->next_check;
	r->number = ++res->started;
	if (res->started == s->opts->repeat)
		s->next_check++;
	struct run_end failed;
	start_run(r, s->opts->timeout, &failed);
	if (r->pid == 0) {
		failed.pid = 0;
		failed.status = 0;
		failed.timed_out = false;
		failed.time_limit = s->opts->timeout;
		failed.err = "";
		failed.out = "";
		failed.unreaped = false;
		failed.grace = 0;
		struct verdict v;
		judge_run(r->check, &failed, &v);
		record(res, r->number, &v, &r->out, &r->err, false);
		return false;
	}
	s->running++;
	return true;
}

// Fills the free slots, in order of check and run.
static void fill(struct suite *s)
{
	for (long k = 0; k < s->opts->jobs && s->next_check < s->n && stopped_by == 0; k++) {
		if (s->slots[k].pid != 0)
			continue;
		while (s->next_check < s->n && stopped_by == 0 && !start_next(s, &s->slots[k]))
			;
	}
}

// Prints the results whose runs have all ended, in order, up to the first
// that is still running.
static void report(struct suite *s)
{
	while (s->next_print < s->n && s->results[s->next_print].ended == s->opts->repeat &&
	    stopped_by == 0) {
		print_result(&s->results[s->next_print], s->next_print + 1, s->opts);
		s->next_print++;
	}
}

// Waits for output, an end or the nearest time limit or end of a grace;
// returns how many of s->fds it waited on.
static nfds_t wait_for_runs(struct suite *s)
{
	nfds_t count = 0;
	s->fds[count].fd = child_ended[0];
	s->fds[count].events = POLLIN;
	s->owners[count++] = nullptr;
	int64_t nearest = INT64_MAX;
	for (long k = 0; k < s->opts->jobs; k++) {
		struct run *r = &s->slots[k];
		if (r->pid == 0)
			continue;
		int64_t until = r->ended ? r->grace_end_ms : r->deadline_ms;
		if (r->timed_out && !r->ended)
			until = r->killed_ms + grace_ms;
		else if (r->timed_out)
			until = INT64_MAX;
		if (until < nearest)
			nearest = until;
		for (int f = 0; f < 2; f++)
			if (r->fds[f] >= 0) {
				s->fds[count].fd = r->fds[f];
				s->fds[count].events = POLLIN;
				s->owners[count++] = r;
			}
	}
	int64_t wait = nearest == INT64_MAX ? -1 : nearest - now_ms();
	if (wait < 0 && nearest != INT64_MAX)
		wait = 0;
	if (wait > INT32_MAX)
		wait = INT32_MAX;
	if (poll(s->fds, count, (int)wait) < 0 && errno != EINTR)
		die("poll");
	return count;
}

// Waits as wait_for_runs does and reads what the runs wrote; then, in this
// order, takes in the runs whose main process has ended, finishes those
// whose output is at its end or whose grace is up, and kills those still
// running past their time limit. A run that ended while the runner could
// not look (stopped, or starved of the processor) has ended in time,
// however late the runner sees it.
static void poll_runs(struct suite *s)
{
	nfds_t count = wait_for_runs(s);
	bool ends = s->fds[0].revents != 0;

	if (stopped_by != 0)
		return;

	for (nfds_t k = 1; k < count; k++) {
		if (s->fds[k].revents == 0)
			continue;
		struct run *r = s->owners[k];
		int which = s->fds[k].fd == r->fds[0] ? 0 : 1;
		drain(&r->fds[which], which == 0 ? &r->out : &r->err);
	}
	if (ends) {
		char bytes[64];
		while (read(child_ended[0], bytes, sizeof bytes) > 0)
			;
	}

	int64_t now = now_ms();
	for (long k = 0; k < s->opts->jobs; k++) {
		struct run *r = &s->slots[k];
		if (r->pid == 0)
			continue;
		// Asked at each end, and before a time limit is judged.
		bool due = !r->timed_out && r->deadline_ms <= now;
		if (!r->ended && (ends || due))
			has_ended(r, now);
		if (r->ended && ((r->fds[0] < 0 && r->fds[1] < 0) || r->timed_out ||
			r->grace_end_ms <= now)) {
			finish_run(r, s->results, s->opts->timeout, false);
			s->running--;
		} else if (due && !r->ended) {
			r->timed_out = true;
			r->killed_ms = now;
			kill(-r->pid, SIGKILL);
			kill(r->pid, SIGKILL);
		} else if (r->timed_out && !r->ended && r->killed_ms + grace_ms <= now) {
			finish_run(r, s->results, s->opts->timeout, true);
			s->running--;
		}
	}
	reap_orphans(s);
}

// As PID 1 the runner is handed every orphan of the machine: each is
// reaped, up to the first that is a run's (left a zombie while its output
// is read); those behind it wait for the next time.
static void reap_orphans(struct suite *s)
{
	if (!s->init)
		return;
	for (;;) {
		siginfo_t info;
		memset(&info, 0, sizeof info);
		if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
		    info.si_pid == 0)
			return;
		for (long k = 0; k < s->opts->jobs; k++)
			if (s->slots[k].pid == info.si_pid)
				return;
		// A kernel that reports an orphan under one ID and answers to
		// another (one broken in how an exec takes over the leader's ID)
		// would otherwise keep the runner here, or in a wait, for good.
		if (waitpid(info.si_pid, nullptr, WNOHANG) <= 0)
			return;
	}
}

// The totals line of the results printed; the suite's exit status.
static int print_totals(const struct suite *s)
{
	long totals[4] = { 0, 0, 0, 0 }; // by outcome
	for (size_t i = 0; i < s->next_print; i++)
		totals[counted_outcome(&s->results[i], s->opts->repeat)]++;
	put_line("# Totals: pass:%ld fail:%ld xfail:0 xpass:0 skip:%ld error:%ld",
	    totals[PASSED], totals[BROKE], totals[SKIPPED], totals[COULD_NOT_RUN]);
	fflush(stdout);
	if (totals[BROKE] + totals[COULD_NOT_RUN] > 0)
		return 1;
	return totals[PASSED] == 0 ? 4 : 0;
}

// Writes the JUnit report, where --junit asked for one: a <testcase> for
// every check selected, so that no reader takes a stopped suite for one
// that passed, a check with no result being an error. A file that could not
// be written is said on stderr, and makes the suite's status 1.
static void write_junit_report(const struct suite *s)
{
	if (junit_file == nullptr)
		return;
	struct junit_case *cases =
	    static_cast<struct junit_case *>(calloc(s->n, sizeof *cases));
	char (*notes)[max_notes * 1025] =
	    static_cast<char (*)[max_notes * 1025]>(calloc(s->n, sizeof *notes));
	char (*messages)[600] = static_cast<char (*)[600]>(calloc(s->n, sizeof *messages));
	if (cases == nullptr || notes == nullptr || messages == nullptr)
		die("calloc");
	long repeat = s->opts->repeat;
	const char *stop = stopped_by != 0 ? signal_name(stopped_by) : "";
	for (size_t i = 0; i < s->n; i++) {
		const struct result *res = &s->results[i];
		struct junit_case *c = &cases[i];
		c->name = res->check->name;
		c->seconds = (double)res->run_ms / 1000;
		if (i >= s->next_print) {
			c->outcome = COULD_NOT_RUN;
			c->type = "stopped";
			snprintf(messages[i], sizeof messages[i],
			    "no result: the runner was stopped by %s", stop);
			c->message = messages[i];
			c->notes = "";
			continue;
		}
		c->outcome = counted_outcome(res, repeat);
		char lines[max_notes][1024];
		size_t count = runner_notes(res, repeat, lines);
		size_t used = 0;
		// Each line is shorter than its share of the room.
		for (size_t k = 0; k < count; k++)
			used += (size_t)snprintf(notes[i] + used, sizeof notes[i] - used, "%s\n",
			    lines[k]);
		c->notes = notes[i];
		c->message = res->kept.reason;
		if (c->outcome == BROKE)
			c->type = "broke";
		else if (res->worst != COULD_NOT_RUN && c->outcome == COULD_NOT_RUN) {
			c->type = "stopped";
			snprintf(messages[i], sizeof messages[i], "stopped by %s after %ld of %ld runs",
			    stop, res->ended, repeat);
			c->message = messages[i];
		} else if (res->kept.timed_out)
			c->type = "timeout";
		else
			c->type = "could not run";
		c->out = res->kept_out.data;
		c->err = res->kept_err.data;
		c->out_cut = res->kept_out.cut ? output_cap : 0;
		c->err_cut = res->kept_err.cut ? output_cap : 0;
	}

	char machine[512] = "";
	describe_machine(machine, sizeof machine);
	struct utsname u;
	const char *hostname = uname(&u) == 0 ? u.nodename : "";
	char timestamp[32] = "";
	struct tm tm;
	if (gmtime_r(&s->started_at, &tm) != nullptr)
		strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%S", &tm);
	char stopped[128];
	snprintf(stopped, sizeof stopped, "by %s: no result for %zu of %zu checks", stop,
	    s->n - s->next_print, s->n);
	struct junit_suite suite = { "exec-checks", timestamp, hostname, machine,
		stopped_by != 0 ? stopped : nullptr, (double)(now_ms() - s->started_ms) / 1000,
		cases, s->n };
	int written = write_junit(junit_file, &suite);
	int error = errno;
	if (fclose(junit_file) != 0 && written == 0) {
		written = -1;
		error = errno;
	}
	junit_file = nullptr;
	if (written != 0) {
		fprintf(stderr, "exec-checks: cannot write the JUnit report %s: %s\n",
		    s->opts->junit, strerror(error));
		junit_failed = true;
	}
	free(cases);
	free(notes);
	free(messages);
}

// Ends the runner by the signal that stopped it, its standard output as
// it found it.
[[noreturn]] static void end_by_stop()
{
	int sig = stopped_by;

	fflush(stdout);
	if (stdout_flags >= 0)
		fcntl(1, F_SETFL, stdout_flags);
	struct sigaction sa;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = SIG_DFL;
	sigemptyset(&sa.sa_mask);
	sigaction(sig, &sa, nullptr);
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, sig);
	sigprocmask(SIG_UNBLOCK, &set, nullptr);
	raise(sig);
	_exit(128 + sig);
}

// The runner was stopped: its runs in flight are killed (the handler did)
// and reaped, and the report ends with what it has, where the writes do
// not block: the results not printed yet, in order, up to the first check
// none of whose runs ended (a check some of whose runs ended has a result
// from those), a line saying how many have none, and the totals of the
// results printed. The plan stays as printed: a reader counts fewer
// results than planned.
[[noreturn]] static void end_stopped(struct suite *s)
{
	for (long k = 0; k < s->opts->jobs; k++) {
		struct run *r = &s->slots[k];
		if (r->pid == 0)
			continue;
		kill(-r->pid, SIGKILL);
		kill(r->pid, SIGKILL);
		while (waitpid(r->pid, nullptr, 0) < 0 && errno == EINTR)
			;
		r->pid = 0;
		discard_output(r);
	}
	// A write that the stop cut short may have left half a line.
	if (ferror(stdout)) {
		clearerr(stdout);
		fputc('\n', stdout);
	}
	while (s->next_print < s->n && s->results[s->next_print].ended > 0) {
		print_result(&s->results[s->next_print], s->next_print + 1, s->opts);
		s->next_print++;
	}
	put_line("# stopped by %s: no result for %zu of %zu checks", signal_name(stopped_by),
	    s->n - s->next_print, s->n);
	print_totals(s);
	fflush(stdout);
	write_junit_report(s);
	end_by_stop();
}

static int run_all(const struct options *opts)
{
	struct suite s = {};
	size_t fd_count = 2 * (size_t)opts->jobs + 1;

	s.opts = opts;
	s.n = opts->selected_count;
	s.results = static_cast<struct result *>(calloc(s.n, sizeof *s.results));
	s.slots = static_cast<struct run *>(calloc((size_t)opts->jobs, sizeof *s.slots));
	s.fds = static_cast<struct pollfd *>(calloc(fd_count, sizeof *s.fds));
	s.owners = static_cast<struct run **>(calloc(fd_count, sizeof *s.owners));
	if (s.results == nullptr || s.slots == nullptr || s.fds == nullptr || s.owners == nullptr)
		die("calloc");
	for (size_t i = 0; i < s.n; i++)
		s.results[i].check = opts->selected[i];
	s.init = running_as_init();
	grace_ms = (int64_t)(1000 * opts->multiplier + 0.5);
	flight_jobs = opts->jobs;
	flight_slots = s.slots;
	s.started_ms = now_ms();
	s.started_at = time(nullptr);

	// What keeps the runs from running as the runner does (an emulator
	// they would not get), before the plan and before the runs' signals
	// are caught: finding that out may start a process.
	for (size_t i = 0; i < s.n; i++)
		if (const char *note = new_start_note(s.results[i].check->name))
			put_line("# %s", note);
	open_stdin();
	catch_signals();
	put_line("1..%zu", s.n);
	print_machine();
	fflush(stdout);

	while (s.next_print < s.n && stopped_by == 0) {
		fill(&s);
		report(&s);
		if (s.running == 0 || stopped_by != 0)
			continue;
		poll_runs(&s);
	}
	if (stopped_by != 0)
		end_stopped(&s);

	int status = print_totals(&s);
	write_junit_report(&s);
	if (junit_failed)
		status = 1;
	// Stopped once the report was whole: it stands, and the runner still
	// ends by the signal, as a stopped runner does.
	if (stopped_by != 0)
		end_by_stop();
	for (size_t i = 0; i < s.n; i++) {
		clear(&s.results[i].kept_out);
		clear(&s.results[i].kept_err);
	}
	free(s.results);
	free(s.slots);
	free(s.fds);
	free(s.owners);
	return status;
}

// What the results are of: the kernel, the processor and how many
// processors it runs, on a diagnostic line of its own, so that a harness
// that booted the suite can say so whatever the kernel printed, or kept
// quiet about.
static void print_machine()
{
	char machine[512];

	if (describe_machine(machine, sizeof machine))
		put_line("# %s", machine);
}

static bool describe_machine(char *text, size_t size)
{
	struct utsname u;
	long cpus = sysconf(_SC_NPROCESSORS_ONLN);

	if (uname(&u) != 0)
		return false;
	snprintf(text, size, "%s %s %s, %ld CPU%s", u.sysname, u.release, u.machine, cpus,
	    cpus == 1 ? "" : "s");
	return true;
}

void run_suite(const struct options *opts)
{
	// A container's first process is PID 1 too, but not the machine's:
	// it runs the suite as any runner does.
	bool machine = running_as_machine_init();

	// A report nowhere is no report: the descriptor would soon be taken
	// by one of the runner's own, which reads as a report written. (The
	// machine's init gives it the console.)
	if (!machine && fcntl(1, F_GETFD) < 0) {
		fprintf(stderr, "exec-checks: cannot write standard output whole: %s\n",
		    strerror(errno));
		exit(1);
	}
	// Opened before anything runs: a report that cannot be written is
	// better said at once than after the suite. The machine's init runs the
	// suite all the same, and ends with status 1.
	if (opts->junit != nullptr) {
		junit_file = fopen(opts->junit, "we");
		if (junit_file == nullptr) {
			fprintf(stderr, "exec-checks: cannot write the JUnit report %s: %s\n",
			    opts->junit, strerror(errno));
			if (!machine)
				exit(1);
			junit_failed = true;
		}
	}
	if (machine)
		start_console_line();
	// The header first, so that what init's set-up says is diagnostics.
	put_line("KTAP version 1");
	if (machine)
		prepare_as_init();
	int status = run_all(opts);
	if (machine) {
		if (fflush(stdout) != 0 || ferror(stdout))
			status = 1;
		end_as_init(status);
	}
	exit_after_output(status);
}
