// The hand-over of the old image's threads, and the new image's look for
// any that are still there.

#include "common/old_threads.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "common/clock.h"
#include "common/current_tid.h"
#include "common/report.h"
#include "common/task_state.h"

// More than any check starts, with room for an emulator's own threads.
enum { most_threads = 64 };

// The thread IDs that /proc lists for process pid (in its numbering), at
// most most_threads of them, into ids; how many, or -1 where they cannot be
// read.
static int listed_threads(long pid, long ids[])
{
	char path[32];
	snprintf(path, sizeof path, "%ld/task", pid);
	int fd = openat(proc_directory(), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *task = fd >= 0 ? fdopendir(fd) : nullptr;
	struct dirent *entry;
	int count = 0;

	if (task == nullptr) {
		if (fd >= 0)
			close(fd);
		return -1;
	}
	while (count < most_threads && (entry = readdir(task)) != nullptr) {
		char *end;
		long id = strtol(entry->d_name, &end, 10);
		if (end != entry->d_name && *end == '\0' && id > 0)
			ids[count++] = id;
	}
	closedir(task);
	return count;
}

// The calling thread's process and thread IDs as /proc numbers them (which
// differs from gettid's under a /proc of another PID namespace); false
// where no /proc is mounted.
static bool proc_ids(long *pid, long *tid)
{
	int32_t proc_pid = 0, proc_tid = proc_thread_ids(&proc_pid);

	*pid = proc_pid;
	*tid = proc_tid;
	return proc_tid > 0 && proc_pid > 0;
}

void hand_over_threads()
{
	// Room for most_threads IDs of up to 10 digits, their commas and
	// the process ID.
	char text[16 + most_threads * 12];
	long ids[most_threads];
	long pid, tid;

	// What came from elsewhere never reaches the new image as this
	// launcher's.
	if (unsetenv(old_threads_variable) != 0)
		die("unsetenv");
	int count = proc_ids(&pid, &tid) ? listed_threads(pid, ids) : -1;
	if (count <= 0)
		return;
	size_t used = snprintf(text, sizeof text, "%ld:", pid);
	for (int i = 0; i < count && used < sizeof text; i++)
		used += snprintf(text + used, sizeof text - used, i == 0 ? "%ld" : ",%ld", ids[i]);
	// Cut short, the list would name a thread that is not there.
	if (used >= sizeof text)
		return;
	if (setenv(old_threads_variable, text, 1) != 0)
		die("setenv");
}

// Reads the IDs that text hands over for process pid into ids, leaving out
// self; how many, or -1 for a text that is not a hand-over for pid.
static int handed_over(const char *text, long pid, long self, long ids[])
{
	char *end;
	int count = 0;

	if (strtol(text, &end, 10) != pid || end == text || *end != ':')
		return -1;
	for (const char *at = end + 1; count < most_threads; at = end + 1) {
		errno = 0;
		long id = strtol(at, &end, 10);
		if (end == at || errno != 0 || id <= 0 || (*end != ',' && *end != '\0'))
			return -1;
		if (id != self)
			ids[count++] = id;
		if (*end == '\0')
			break;
	}
	return count;
}

// Which of the count old IDs /proc lists now for process pid, into left (as a list of
// numbers, empty for none); false where /proc/self/task cannot be read.
static bool still_listed(long pid, const long old[], int count, char *left, size_t size)
{
	long now[most_threads];
	int listed = listed_threads(pid, now);

	left[0] = '\0';
	if (listed < 0)
		return false;
	for (int i = 0; i < count; i++)
		for (int j = 0; j < listed; j++)
			if (old[i] == now[j]) {
				size_t used = strlen(left);
				snprintf(left + used, size - used, used == 0 ? "%ld" : ", %ld", old[i]);
				break;
			}
	return true;
}

void refuse_old_threads()
{
	char text[16 + most_threads * 12];
	const char *value = getenv(old_threads_variable);

	if (value == nullptr)
		return;
	snprintf(text, sizeof text, "%s", value);
	if (unsetenv(old_threads_variable) != 0)
		die("unsetenv");

	long old[most_threads];
	long pid, self;
	int count = proc_ids(&pid, &self) ? handed_over(text, pid, self, old) : -1;
	if (count <= 0)
		return;
	char left[most_threads * 14];
	struct timespec start;
	clock_gettime(CLOCK_MONOTONIC, &start);
	// One look on a clean exec; on a platform slow to unhash what its
	// exec ended, more until the wait is over.
	while (still_listed(pid, old, count, left, sizeof left) && left[0] != '\0') {
		if (elapsed_ms(start) >= old_threads_wait_ms) {
			// Not exit: the threads left behind may hold what an exit
			// would wait for (a sanitizer's stop of every thread, a
			// flush of a pipe nobody reads), as a sleeper's report.
			fprintf(stderr, "%s%d%s%s\n", left_threads_exec, current_pid(),
			    left_threads_list, left);
			_exit(1);
		}
		struct timespec tick = { 0, 1000000 };
		nanosleep(&tick, nullptr);
	}
}
