// The verifier: the half of the check that runs in the re-executed image.
// Its IDs first, as exec-nonleader-check's; then it lets the children go
// and holds what each says and how each ends against what the exec owed
// it.

#include "exec-children-check/check.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include "common/clock.h"
#include "common/parse_tid.h"
#include "common/report.h"
#include "common/worker_exec.h"

// The children's IDs, argv[4] on in kind order, each a whole number above
// 0; anything else names no children to look for.
static void parse_children(char *argv[], pid_t pids[])
{
	for (int kind = 0; kind < child_count; kind++) {
		pids[kind] = whole_tid_argument(argv, 4 + kind);
		if (pids[kind] <= 0)
			could_not_run("CHILD-PID %d names no child: %s", pids[kind],
			    nothing_to_check);
	}
}

// Lets the children go, and takes each one's report after the exec.
static void take_reports(int sock, const pid_t pids[], struct child_report reports[],
    bool reported[])
{
	struct timespec start;
	int polls = 0, had = 0;

	if (shutdown(sock, SHUT_WR) != 0)
		die("shutdown");
	clock_gettime(CLOCK_MONOTONIC, &start);
	while (had < child_count) {
		struct child_report report;
		if (await_report(sock, 1, reported, start, &polls, &report) <= 0)
			break;
		if (report.pid != pids[report.kind])
			could_not_run("a report on SOCKET names process %d, not the child %d it "
			    "was handed: %s", report.pid, pids[report.kind], nothing_was_checked);
		reports[report.kind] = report;
		reported[report.kind] = true;
		had++;
	}
}

// Waits, bounded, for the child pid to end; the status it ended with, or
// -1 with errno (ECHILD for one that is not this process's child, ETIME for
// one that did not end in time).
static int reap(pid_t pid)
{
	struct timespec start;
	int polls = 0, status;

	clock_gettime(CLOCK_MONOTONIC, &start);
	for (;;) {
		pid_t r = waitpid(pid, &status, WNOHANG);
		if (r == pid)
			return status;
		if (r < 0 && errno != EINTR)
			return -1;
		if (wait_is_over(++polls, start)) {
			errno = ETIME;
			return -1;
		}
		give_way(start);
	}
}

void run_children_verifier(int argc, char *argv[])
{
	struct verdict_ids ids = read_worker_exec(argc, argv);
	int32_t sock = whole_tid_argument(argv, 3);
	pid_t pids[child_count];
	struct child_report reports[child_count] = {};
	bool reported[child_count] = {};
	struct stat st;
	char faults[1024] = "";

	parse_children(argv, pids);
	if (fstat(sock, &st) != 0 || !S_ISSOCK(st.st_mode))
		could_not_run("SOCKET %d is no socket this process holds: %s", sock,
		    nothing_to_check);

	take_reports(sock, pids, reports, reported);
	for (int kind = 0; kind < child_count; kind++) {
		const struct child_report &r = reports[kind];
		const char *named = child_named(kind);
		int signal = death_signal_of(kind);
		if (!reported[kind])
			append_item(faults, sizeof faults, "%s %d did not report after the exec",
			    named, pids[kind]);
		else if (r.parent != ids.pid)
			append_item(faults, sizeof faults, "%s %d has parent %d, not Parent PID %d",
			    named, pids[kind], r.parent, ids.pid);
		if (reported[kind] && kind == killed_signalled_child && r.signals == 0)
			append_item(faults, sizeof faults, "%s %d got no %s when its parent thread "
			    "died at the exec", named, pids[kind], strsignal(signal));
		if (reported[kind] && kind == own_signalled_child && r.signals != 0)
			append_item(faults, sizeof faults, "%s %d got %s though its parent thread "
			    "made the exec and lives on", named, pids[kind], strsignal(signal));

		int status = reap(pids[kind]);
		if (status < 0)
			append_item(faults, sizeof faults, "%s %d is not reaped by Parent PID %d: "
			    "waitpid: %s", named, pids[kind], ids.pid, strerror(errno));
		else if (!WIFEXITED(status) || WEXITSTATUS(status) != child_status_base + kind)
			append_item(faults, sizeof faults, "%s %d ended with wait status 0x%x, "
			    "not status %d", named, pids[kind], status, child_status_base + kind);
	}
	if (faults[0] != '\0')
		fail("exec from thread %d: %s", ids.thread, faults);
	pass(&ids);
}
