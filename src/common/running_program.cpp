// Which file is running: argv[0] is only what the caller chose to put there,
// a bare name found through PATH, another program's name or "" for an
// empty vector, and even the path the kernel executed may have been renamed
// over since. An exec of anything but the running file would fail or, worse,
// run something else whose status 0 reads as a pass.

#include "common/running_program.h"

#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/claim.h"
#include "common/report.h"
#include "common/task_state.h"

const char *running_program(const char *argv0)
{
	// The path the kernel executed, in the auxiliary vector, which needs
	// no /proc.
	const char *path = reinterpret_cast<const char *>(getauxval(AT_EXECFN));

	return path != nullptr && *path != '\0' ? path : argv0;
}

// Whether the process is traced by proot, which loses an image started by
// execveat: the new image dies before main, and nothing returns to fall
// back from.
static bool traced_by_proot()
{
	char buf[2048], path[64];
	int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		if (is_limit_error(errno))
			die("open /proc/self/status");
		return false;
	}
	ssize_t n = read(fd, buf, sizeof buf - 1);
	close(fd);
	if (n <= 0)
		return false;
	buf[n] = '\0';
	const char *field = strstr(buf, "\nTracerPid:");
	int tracer = field != nullptr ? atoi(field + strlen("\nTracerPid:")) : 0;
	if (tracer <= 0)
		return false;

	snprintf(path, sizeof path, "/proc/%d/comm", tracer);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		if (is_limit_error(errno))
			die("open /proc/PID/comm");
		return false;
	}
	n = read(fd, buf, sizeof buf - 1);
	close(fd);
	return n == 6 && memcmp(buf, "proot\n", 6) == 0;
}

// Where a start through a descriptor left its trace: the kernel names the
// file /dev/fd/N, and N was closed by that exec unless it was inherited.
static bool started_through_descriptor(const char *path)
{
	return strncmp(path, "/dev/fd/", 8) == 0 || strncmp(path, "/proc/self/fd/", 14) == 0;
}

static int exec_descriptor(int fd, char *const args[])
{
#ifdef __GLIBC__
	return execveat(fd, "", args, environ, AT_EMPTY_PATH);
#else
	// musl has no wrapper for it.
	return static_cast<int>(syscall(SYS_execveat, fd, "", args, environ, AT_EMPTY_PATH));
#endif
}

// What to add to the report of a failed exec, for a failure whose cause is
// a start the re-exec cannot follow rather than the platform under test.
static const char *failed_exec_hint(int error, const char *path)
{
	if (error == ENOEXEC)
		return "this file is for another processor: its re-exec needs "
		    "binfmt_misc to hand it to an emulator, as exec-tid-check(1) "
		    "shows under NOTES";
	if (started_through_descriptor(path))
		return "started through a file descriptor that its exec closed, so "
		    "the program cannot run itself again: start it by its path";
	return nullptr;
}

void note_fallback(int *said, const char *format, ...)
{
	// Two racers may fall back at once; the first says it, and the other
	// waits until it has, since its exec would end the first mid-line.
	// 0: not said, 1: being said, 2: said.
	int none = 0;
	if (!__atomic_compare_exchange_n(said, &none, 1, false, __ATOMIC_ACQ_REL,
		__ATOMIC_ACQUIRE)) {
		while (__atomic_load_n(said, __ATOMIC_ACQUIRE) == 1)
			sched_yield();
		return;
	}
	char line[512];
	int head = snprintf(line, sizeof line, "%s: note: ", program_name);
	va_list ap;
	va_start(ap, format);
	int rest = head < 0 || static_cast<size_t>(head) >= sizeof line - 1 ? 0 :
	    vsnprintf(line + head, sizeof line - 1 - static_cast<size_t>(head), format, ap);
	va_end(ap);
	if (head < 0 || rest < 0)
		return;
	size_t length = static_cast<size_t>(head) + static_cast<size_t>(rest);
	if (length > sizeof line - 2)
		length = sizeof line - 2;
	line[length++] = '\n';
	// On standard output, among the progress lines: standard error holds
	// the verdict alone, as the runner and a harness read it. One write,
	// so that the line is never cut by another thread's.
	(void)!write(1, line, length);
	__atomic_store_n(said, 2, __ATOMIC_RELEASE);
}

// Why open_running_program gave no descriptor, where a platform forced
// that: said just before the exec (the running file may be opened before the
// progress lines, and the note belongs after them). Static text, or the
// error's, copied.
static char no_descriptor_because[256];

int open_running_program()
{
	if (traced_by_proot()) {
		snprintf(no_descriptor_because, sizeof no_descriptor_because, "traced by "
		    "proot, which loses an image started through a descriptor: the re-exec "
		    "runs the file by its path");
		return -1;
	}
	// /proc/self/exe is the running file itself, not a path to it, so no
	// rename or replacement of the path can change what it executes.
	int fd = open("/proc/self/exe", O_PATH | O_CLOEXEC);
	if (fd < 0 && is_limit_error(errno))
		die("open /proc/self/exe");
	// ENOENT: no /proc, which the checks take as a platform without one.
	if (fd < 0 && errno != ENOENT)
		snprintf(no_descriptor_because, sizeof no_descriptor_because, "open "
		    "/proc/self/exe: %s: the re-exec runs the file by its path", strerror(errno));
	return fd;
}

void exec_running_program(int fd, const char *argv0, char *const args[])
{
	const char *path = running_program(argv0);

	// qemu-user answers execveat with ENOSYS, as a kernel before 3.19
	// would: the path then.
	// An exec that returned anything but -1 set no errno to go by.
	static int said;
	if (fd < 0 && no_descriptor_because[0] != '\0')
		note_fallback(&said, "%s", no_descriptor_because);
	if (fd >= 0) {
		int result = exec_descriptor(fd, args);
		if (result != -1 || errno != ENOSYS)
			report_failed_exec("execveat\n", result, failed_exec_hint(errno, path));
		note_fallback(&said, "execveat answers ENOSYS here: the re-exec runs the file by "
		    "its path, and the exec of a descriptor was not exercised");
	}

	int result = execv(path, args);
	report_failed_exec("execv\n", result, failed_exec_hint(errno, path));
}

void hand_over_id(char *args[], int at, int32_t id)
{
	if (asprintf(&args[at], "%d", id) < 0)
		die("asprintf");
}
