// The verifier: the half of the check that runs in the re-executed image.
// It is still the waiting child's parent, and holds the read end of its
// report pipe: the child's lock call must have returned EOWNERDEAD, after
// the exec began and within the bound, leaving the child the mutex's owner.

#include "exec-robust-check/check.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/claim.h"
#include "common/current_tid.h"
#include "common/parse_tid.h"
#include "common/report.h"
#include "common/timeout_multiplier.h"
#include "exec-robust-check/robust.h"

// The time of the exec as the launcher wrote it: digits alone, nanoseconds
// on the monotonic clock.
static int64_t exec_time_argument(char *const argv[], int at)
{
	const char *text = argv[at];
	int64_t value = 0;

	for (const char *p = text; *p != '\0'; p++) {
		if (*p < '0' || *p > '9' || value > (INT64_MAX - 9) / 10) {
			value = -1;
			break;
		}
		value = value * 10 + (*p - '0');
	}
	if (*text == '\0' || value < 0) {
		could_not_run("EXEC-TIME \"%s\" is not a whole decimal number of "
		    "nanoseconds: %s", text, nothing_to_check);
	}
	return value;
}

// Ends the child that is still waiting, so that no run leaves it behind.
static void end_waiter(pid_t waiter)
{
	int status;

	if (kill(waiter, SIGKILL) != 0 && errno != ESRCH)
		die("kill");
	while (waitpid(waiter, &status, 0) < 0) {
		if (errno != EINTR)
			die("waitpid");
	}
}

// Reads the child's report, which its own bound makes come within
// waiter_bound_ms of the exec; a child that says nothing even later is
// stuck in its wait, whatever held it there.
static void read_report(int fd, pid_t waiter, int64_t exec_ns,
    const struct verdict_ids *ids, struct waiter_report *report)
{
	long bound_ms = scaled_bound_ms(report_bound_ms);
	int64_t deadline_ns = exec_ns + static_cast<int64_t>(bound_ms) * 1000000;

	for (;;) {
		int64_t left_ns = deadline_ns - monotonic_ns();
		struct pollfd input = { fd, POLLIN, 0 };
		int r = left_ns <= 0 ? 0 :
		    poll(&input, 1, static_cast<int>((left_ns + 999999) / 1000000));
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			die("poll");
		if (r == 0 && left_ns <= 0) {
			end_waiter(waiter);
			fail("exec ended thread %d, holder of a robust mutex, but its "
			    "waiter, process %d, still waited %ld ms later, past its "
			    "own bound; runs as Parent PID %d",
			    ids->thread, waiter, bound_ms, ids->pid);
		}
		if (r > 0)
			break;
	}
	ssize_t n;
	while ((n = read(fd, report, sizeof *report)) < 0 && errno == EINTR)
		;
	if (n < 0)
		die("read");
	if (n != sizeof *report) {
		end_waiter(waiter);
		could_not_run("the waiter, process %d, ended without its report "
		    "(%zd of %zu bytes): %s", waiter, n, sizeof *report,
		    nothing_was_checked);
	}
	int status;
	while (waitpid(waiter, &status, 0) < 0) {
		if (errno != EINTR)
			die("waitpid");
	}
}

void run_robust_verifier(int, char *argv[])
{
	// Parse first, probe second: nothing between the probe and the
	// comparison may run in another thread's name.
	int32_t main_tid = whole_tid_argument(argv, 1);
	int32_t holder = whole_tid_argument(argv, 2);
	int32_t waiter = whole_tid_argument(argv, 3);
	int32_t fd = whole_tid_argument(argv, 4);
	int64_t exec_ns = exec_time_argument(argv, 5);
	// The holder was another thread of the process, the waiter another
	// process: anything else names no situation to check.
	if (holder <= 0 || holder == main_tid || waiter <= 0 || waiter == main_tid) {
		could_not_run("holder %d and waiter %d must be above 0 and differ "
		    "from the main thread's %d: %s", holder, waiter, main_tid,
		    nothing_to_check);
	}
	refuse_after_late_report();
	int32_t current = probe_main_thread();
	struct verdict_ids ids = { .pid = current, .main = main_tid,
		.thread = holder, .traced = waiter };

	if (main_tid != current)
		fail_as_declared(&ids, nullptr);
	struct stat pipe_stat;
	if (fstat(fd, &pipe_stat) != 0 || !S_ISFIFO(pipe_stat.st_mode)) {
		could_not_run("REPORT-FD %d is no pipe: %s", fd, nothing_to_check);
	}

	struct waiter_report report;
	read_report(fd, waiter, exec_ns, &ids, &report);

	char name[32], other[32];
	if (report.lock_result == ETIMEDOUT && report.woke_ns < exec_ns) {
		could_not_run("the waiter, process %d, reached its bound before "
		    "the exec: %s", waiter, nothing_was_checked);
	}
	if (report.woke_ns < exec_ns) {
		fail("the waiter, process %d, got the robust mutex %lld us before "
		    "the exec of Parent PID %d, while thread %d held it", waiter,
		    static_cast<long long>((exec_ns - report.woke_ns) / 1000),
		    current, holder);
	}
	if (report.lock_result != EOWNERDEAD) {
		fail("exec ended thread %d, holder of a robust mutex, and its "
		    "waiter, process %d, got %s, not EOWNERDEAD; runs as Parent "
		    "PID %d", holder, waiter,
		    result_name(report.lock_result, name, sizeof name), current);
	}
	if (report.lock_result == EOWNERDEAD && report.owner != report.waiter_tid) {
		fail("after EOWNERDEAD the robust mutex's owner is thread %d, not "
		    "its waiter, thread %d of process %d", report.owner,
		    report.waiter_tid, waiter);
	}
	if (report.consistent_result != 0 || report.unlock_result != 0) {
		fail("after EOWNERDEAD the waiter, process %d, got %s from "
		    "pthread_mutex_consistent and %s from pthread_mutex_unlock, "
		    "not 0", waiter,
		    result_name(report.consistent_result, name, sizeof name),
		    result_name(report.unlock_result, other, sizeof other));
	}
	pass(&ids);
}
