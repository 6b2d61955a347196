// The verifier: the half of the check that runs in the re-executed image.

#include "exec-zombie-leader-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/current_tid.h"
#include "common/parse_tid.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"
#include "common/task_state.h"
#include "common/worker_exec.h"

void run_zombie_leader_verifier(int argc, char *argv[])
{
	struct verdict_ids ids = read_worker_exec(argc, argv);
	int32_t main_tid = ids.main, former_tid = ids.thread;

	// The IDs can be right while the process is still the zombie its old
	// leader was: a kernel that let the exec take the leader's ID without
	// bringing the leader back to life leaves a process that signals and
	// /proc cannot find.
	int32_t proc_pid, proc_tid = proc_thread_ids(&proc_pid);
	if (proc_tid != 0) {
		if (proc_tid != proc_pid) {
			fail("exec from thread %d after the main "
			    "thread exited runs in /proc as thread %d of process %d, "
			    "not as its main thread (Parent PID %d)",
			    former_tid, proc_tid, proc_pid, main_tid);
		}
		char state = task_state_of(proc_tid);
		if (state == 0)
			could_not_run("/proc/self/task/%d/stat cannot be read: %s",
			    proc_tid, nothing_to_check);
		if (state == 'Z' || state == 'X') {
			fail("exec from thread %d after the main "
			    "thread exited leaves Parent PID %d with task state %c, "
			    "not a live main thread", former_tid, main_tid, state);
		}
		char exe[PATH_MAX];
		if (readlink("/proc/self/exe", exe, sizeof exe) < 0) {
			fail("exec from thread %d after the main "
			    "thread exited leaves Parent PID %d without a readable "
			    "/proc/self/exe: %s", former_tid, main_tid, strerror(errno));
		}
	}

	pass(&ids);
}
