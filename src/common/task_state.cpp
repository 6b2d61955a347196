#include "common/task_state.h"

#include <fcntl.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

char task_state(int fd)
{
	char buf[512];
	ssize_t n = pread(fd, buf, sizeof buf - 1, 0);

	if (n <= 0)
		return 0;
	buf[n] = '\0';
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
	if (fd < 0)
		return 0;
	char state = task_state(fd);
	close(fd);
	return state;
}

int32_t proc_thread_ids(int32_t *proc_pid)
{
	char link[64];
	ssize_t n = readlink("/proc/thread-self", link, sizeof link - 1);

	if (n <= 0)
		return 0;
	link[n] = '\0';
	// "PID/task/TID"
	const char *task = strstr(link, "/task/");
	if (task == nullptr)
		return 0;
	if (proc_pid != nullptr)
		*proc_pid = static_cast<int32_t>(atoi(link));
	return static_cast<int32_t>(atoi(task + strlen("/task/")));
}
