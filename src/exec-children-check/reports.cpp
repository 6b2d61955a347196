// How the process takes its children's reports: before the exec worker 1
// takes their ready reports, after it the new image their last ones.

#include "exec-children-check/check.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>

#include "common/claim.h"
#include "common/clock.h"
#include "common/report.h"

int await_report(int sock, int stage, const bool seen[], const struct timespec &start,
    int *polls, struct child_report *report)
{
	for (;;) {
		struct pollfd input = { sock, POLLIN, 0 };
		int r = poll(&input, 1, 10);
		if (r < 0 && errno != EINTR)
			die_at_once("poll");
		if (r <= 0) {
			if (wait_is_over(++*polls, start))
				return 0;
			continue;
		}
		ssize_t n = recv(sock, report, sizeof *report, MSG_DONTWAIT);
		if (n < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		if (n < 0)
			die_at_once("recv");
		// Every child has gone, and closed its end.
		if (n == 0)
			return -1;
		if (n != sizeof *report || report->kind < 0 || report->kind >= child_count ||
		    report->stage != stage || seen[report->kind]) {
			claim_report();
			could_not_run("a report on the children's socket is not one a child "
			    "sends %s the exec: %s", stage == 0 ? "before" : "after",
			    nothing_was_checked);
		}
		if (report->error != 0) {
			char call[64];
			errno = report->error;
			snprintf(call, sizeof call, "%.20s of %s", report->call,
			    child_named(report->kind));
			die_at_once(call);
		}
		return 1;
	}
}
