// The kernel's own view of the calling thread and of the others, read from
// the mounted /proc once it is known to be a procfs.

#include "common/task_state.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "common/claim.h"
#include "common/report.h"

// linux/magic.h's, spelled here so that no kernel header is needed.
static const unsigned long proc_super_magic = 0x9fa0;

// Guarded by a lock rather than pthread_once, which race detectors such as
// helgrind do not see as ordering.
static pthread_mutex_t proc_lock = PTHREAD_MUTEX_INITIALIZER;
static int proc_opened;
static int proc_fd = -1;

int is_limit_error(int error)
{
	return error == EMFILE || error == ENFILE || error == ENOMEM;
}

static void open_proc_directory()
{
	int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

	if (fd < 0) {
		// No /proc at all, or a link in its place, which a sandbox
		// could point anywhere: not the kernel's.
		if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
			return;
		die_at_once("open /proc");
	}
	struct statfs fs;
	if (fstatfs(fd, &fs) != 0)
		die_at_once("fstatfs /proc");
	// f_type is of another type on each processor.
	if (static_cast<unsigned long>(fs.f_type) == proc_super_magic) {
		proc_fd = fd;
		return;
	}
	// An empty directory where no procfs is mounted, as in a bare
	// initramfs, is no /proc; one that holds what a procfs holds is a
	// tree that poses as the kernel's.
	static const char *const entries[] = { "thread-self", "self" };
	struct stat st;
	for (const char *entry : entries)
		if (fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) == 0) {
			// Perhaps from a sleeper while another thread
			// reports: one report.
			claim_report();
			could_not_run("/proc is not a procfs (filesystem type %#lx) but holds %s, "
			    "so what it says of the threads cannot be believed: %s",
			    static_cast<unsigned long>(fs.f_type), entry, nothing_was_checked);
		}
	close(fd);
}

int proc_directory()
{
	pthread_mutex_lock(&proc_lock);
	if (!proc_opened) {
		proc_opened = 1;
		open_proc_directory();
	}
	int fd = proc_fd;
	pthread_mutex_unlock(&proc_lock);
	return fd;
}

// The first and the last number of the status line that starts with field,
// or 0 where there is none.
static int status_field(const char *status, const char *field, int32_t *first, int32_t *last)
{
	const char *line = strstr(status, field);

	if (line == nullptr)
		return 0;
	const char *p = line + strlen(field);
	int count = 0;
	for (;;) {
		while (*p == '\t' || *p == ' ')
			p++;
		char *end;
		long n = strtol(p, &end, 10);
		if (end == p || n <= 0)
			break;
		if (count++ == 0)
			*first = static_cast<int32_t>(n);
		*last = static_cast<int32_t>(n);
		p = end;
	}
	return count;
}

// The /proc/thread-self link: "PID/task/TID", in /proc's numbering; 0
// where there is none (before Linux 3.17).
static int link_ids(int dir, struct thread_ids *ids)
{
	char link[64];
	ssize_t n = readlinkat(dir, "thread-self", link, sizeof link - 1);

	if (n <= 0) {
		if (n < 0 && errno != ENOENT)
			die_at_once("readlink /proc/thread-self");
		return 0;
	}
	link[n] = '\0';
	const char *task = strstr(link, "/task/");
	if (task == nullptr)
		return 0;
	ids->proc_pid = ids->pid = static_cast<int32_t>(atoi(link));
	ids->proc_tid = ids->tid = static_cast<int32_t>(atoi(task + strlen("/task/")));
	ids->tid_source = ids->pid_source = "/proc/thread-self";
	return 1;
}

int kernel_thread_ids(struct thread_ids *ids)
{
	int dir = proc_directory();

	if (dir < 0 || !link_ids(dir, ids))
		return 0;
	// The status by the link's numbers rather than through the link: a
	// tracer that resolves the path itself (proot does) would otherwise
	// read its own, and no link is crossed.
	char path[64];
	snprintf(path, sizeof path, "%d/task/%d/status", ids->proc_pid, ids->proc_tid);
	int fd = openat(dir, path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	// No entry for the thread that the link names: the kernel's /proc
	// disagrees with itself (as after an exec that took the leader's
	// place without its ID). The link is still the kernel's word, and the
	// IDs are held against it, so that the verdict names what went wrong.
	if (fd < 0 && errno == ENOENT)
		return 1;
	if (fd < 0)
		die_at_once("open /proc/PID/task/TID/status");
	// The NS lines come early; the Groups line before them can be long.
	// Each read makes the kernel write the whole file again: read on only
	// while the NSpid line (after NStgid) is not yet whole.
	char status[8192];
	size_t have = 0;
	for (ssize_t n; have < sizeof status - 1; have += static_cast<size_t>(n)) {
		n = pread(fd, status + have, sizeof status - 1 - have, static_cast<off_t>(have));
		if (n < 0)
			die_at_once("read /proc/PID/task/TID/status");
		if (n == 0)
			break;
		status[have + static_cast<size_t>(n)] = '\0';
		const char *line = strstr(status, "\nNSpid:");
		if (line != nullptr && strchr(line + 1, '\n') != nullptr) {
			have += static_cast<size_t>(n);
			break;
		}
	}
	close(fd);
	status[have] = '\0';
	struct thread_ids in_status = *ids;
	// Without these lines (gVisor's status has none) the link's numbers
	// are taken as the thread's own.
	if (status_field(status, "\nNSpid:", &in_status.proc_tid, &in_status.tid) == 0 ||
	    status_field(status, "\nNStgid:", &in_status.proc_pid, &in_status.pid) == 0)
		return 1;
	if (in_status.proc_tid != ids->proc_tid || in_status.proc_pid != ids->proc_pid) {
		claim_report();
		could_not_run("/proc/%s names thread %d of process %d: /proc does not agree with "
		    "itself: %s", path, in_status.proc_tid, in_status.proc_pid,
		    nothing_was_checked);
	}
	*ids = in_status;
	ids->tid_source = "NSpid in /proc/thread-self/status";
	ids->pid_source = "NStgid in /proc/thread-self/status";
	return 1;
}

int confirm_thread_ids(int32_t tid, int32_t pid, struct thread_ids *ids)
{
	struct thread_ids kernel;
	int have = kernel_thread_ids(&kernel);

	if (have && tid != 0 && tid != kernel.tid)
		fail("gettid gives thread %d, but %s names thread %d", tid, kernel.tid_source,
		    kernel.tid);
	if (have && pid != 0 && pid != kernel.pid)
		fail("getpid gives process %d, but %s names process %d", pid, kernel.pid_source,
		    kernel.pid);
	if (have && ids != nullptr)
		*ids = kernel;
	return have;
}

char task_state(int fd, int32_t *named)
{
	char buf[512];
	ssize_t n = pread(fd, buf, sizeof buf - 1, 0);

	if (n <= 0)
		return 0;
	buf[n] = '\0';
	if (named != nullptr)
		*named = static_cast<int32_t>(atoi(buf));
	// The name in parentheses may hold anything, ')' included; the
	// state follows the last one.
	const char *end = strrchr(buf, ')');
	return end != nullptr && end[1] == ' ' ? end[2] : 0;
}

char task_state_of(int32_t proc_tid)
{
	char path[64];

	snprintf(path, sizeof path, "/proc/self/task/%d/stat", proc_tid);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		if (is_limit_error(errno))
			die_at_once("open /proc/self/task/TID/stat");
		return 0;
	}
	char state = task_state(fd, nullptr);
	close(fd);
	return state;
}

int32_t proc_thread_ids(int32_t *proc_pid)
{
	struct thread_ids ids;
	int dir = proc_directory();

	// The link alone: /proc's numbering is what it gives, and the status
	// it leads to is what the ID probes hold the system calls against.
	if (dir < 0 || !link_ids(dir, &ids))
		return 0;
	if (proc_pid != nullptr)
		*proc_pid = ids.proc_pid;
	return ids.proc_tid;
}
