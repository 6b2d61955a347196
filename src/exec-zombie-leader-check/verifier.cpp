// The verifier: the half of the check that runs in the re-executed image.

#include "verifier.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "current_tid.h"
#include "parse_tid.h"
#include "sleeper.h"
#include "task_state.h"

// Where /proc is mounted, the caller's process and thread IDs as it numbers
// them (another PID namespace's /proc numbers them otherwise); false without
// /proc.
static bool proc_ids(int32_t *proc_pid, int32_t *proc_tid)
{
	char link[64];
	ssize_t n = readlink("/proc/thread-self", link, sizeof link - 1);

	if (n <= 0)
		return false;
	link[n] = '\0';
	const char *task = strstr(link, "/task/");
	if (task == nullptr)
		return false;
	*proc_pid = static_cast<int32_t>(atoi(link));
	*proc_tid = static_cast<int32_t>(atoi(task + strlen("/task/")));
	return true;
}


void run_zombie_leader_verifier(int argc, char *argv[])
{
	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	int32_t main_tid, former_tid;
	parse_worker_exec_ids("exec-zombie-leader-check", argc, argv, &main_tid, &former_tid);
	refuse_after_late_report();
	int32_t tid = probe_tid();
	int32_t pid = probe_pid();

	if (tid != main_tid || pid != main_tid) {
		fprintf(stderr, "FAIL: exec from thread %d after the main thread "
		    "exited runs as thread %d of process %d, not as Parent PID %d\n",
		    former_tid, tid, pid, main_tid);
		exit(1);
	}

	// The IDs can be right while the process is still the zombie its old
	// leader was: a kernel that let the exec take the leader's ID without
	// bringing the leader back to life leaves a process that signals and
	// /proc cannot find.
	int32_t proc_pid, proc_tid;
	if (proc_ids(&proc_pid, &proc_tid)) {
		if (proc_tid != proc_pid) {
			fprintf(stderr, "FAIL: exec from thread %d after the main "
			    "thread exited runs in /proc as thread %d of process %d, "
			    "not as its main thread (Parent PID %d)\n",
			    former_tid, proc_tid, proc_pid, main_tid);
			exit(1);
		}
		char state = task_state_of(proc_tid);
		if (state == 0) {
			fprintf(stderr, "exec-zombie-leader-check: /proc/self/task/%d/stat "
			    "cannot be read: nothing to check\n", proc_tid);
			exit(1);
		}
		if (state == 'Z' || state == 'X') {
			fprintf(stderr, "FAIL: exec from thread %d after the main "
			    "thread exited leaves Parent PID %d with task state %c, "
			    "not a live main thread\n", former_tid, main_tid, state);
			exit(1);
		}
		char exe[PATH_MAX];
		if (readlink("/proc/self/exe", exe, sizeof exe) < 0) {
			fprintf(stderr, "FAIL: exec from thread %d after the main "
			    "thread exited leaves Parent PID %d without a readable "
			    "/proc/self/exe: %s\n", former_tid, main_tid, strerror(errno));
			exit(1);
		}
	}

	fprintf(stderr, "OK: exec from thread %d after the main thread exited runs "
	    "as Parent PID %d\n", former_tid, main_tid);
	// Ending the main thread rather than the process checks once more that
	// no thread of the launcher's image survived the exec: the process
	// ends, with status 0, only when none is left.
	pthread_exit(nullptr);
}
