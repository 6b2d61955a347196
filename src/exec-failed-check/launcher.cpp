// The launcher: the main thread and worker 0 answer requests for their
// thread IDs while worker 1 makes three execs that must fail, and asks
// after each whether every thread is still there as itself; then those two
// go to sleep and worker 1 makes the real exec, handing the new image the
// main thread's ID and its own.

#include "exec-failed-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/current_tid.h"
#include "common/old_threads.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"
#include "common/workers.h"

// Older C library headers lack the flag that asks a kernel with
// vm.memfd_noexec set for an executable memfd; older kernels refuse it as
// unknown, and are the ones whose memfds are executable anyway.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// A thread that answers worker 1's requests until told to sleep.
struct responder {
	struct sleeper asleep;
	int requests[2];  // worker 1 writes a request byte here
	int answers[2];   // and reads the thread's ID back here
};

// One of the files whose exec must fail: a memfd where the platform has
// them, so that no writable disk is needed, else a temporary file.
struct failing_file {
	int fd;                 // the memfd, or -1
	char path[PATH_MAX];    // the temporary file, or ""
	mode_t mode;
};

// What a request byte asks of a responder.
enum : char { ask_id = 'i', go_to_sleep = 's' };

// Set by the main thread before worker 1 starts and read only by it. The
// vector lives in static storage so that nothing it points to is on a stack
// that the exec is about to tear down.
static char *exec_args[4];
// The failed execs hand over one argument: should a broken platform run an
// image from them after all, its verifier finds nothing to check.
static char *failing_args[3];
static const char *exec_argv0;
static int32_t main_tid;
// The running file, opened by the main thread while worker 1 starts, and
// read by worker 1 only once the main thread is asleep.
static int exec_fd = -1;
// The main thread and worker 0.
static struct responder responders[2];
static struct failing_file no_permission, no_loader;
// Where no directory is: Debian's and others' name for a home that must not
// exist, so nothing is found there however the system is set up.
static const char missing_path[] = "/nonexistent/exec-failed-check";
// What the two files hold: text no loader accepts, with no "#!" to make it
// a script, so that a platform that ignores the permission still fails.
static const char junk[] = "exec-failed-check: no loader accepts this file\n";
// The deliberate exec worker 1 is in, or null; and its thread ID, for the
// others' report of an exec that never returns.
static const char *exec_in_progress;
// The last deliberate exec begun, which stays once it has returned.
static const char *last_exec;
static int32_t worker1_tid;
// How long the others wait for worker 1's next request: a failed exec
// returns in microseconds, and worker 1 asks at once.
static const int request_wait_ms = 3000;

static const char *errno_name(int error)
{
	static const struct { int error; const char *name; } names[] = {
		{ 0, "0" }, { EPERM, "EPERM" }, { ENOENT, "ENOENT" },
		{ EIO, "EIO" }, { E2BIG, "E2BIG" }, { ENOEXEC, "ENOEXEC" },
		{ EBADF, "EBADF" }, { EAGAIN, "EAGAIN" }, { ENOMEM, "ENOMEM" },
		{ EACCES, "EACCES" }, { EFAULT, "EFAULT" }, { ENOTDIR, "ENOTDIR" },
		{ EISDIR, "EISDIR" }, { EINVAL, "EINVAL" }, { EMFILE, "EMFILE" },
		{ ETXTBSY, "ETXTBSY" }, { ENAMETOOLONG, "ENAMETOOLONG" },
		{ ENOSYS, "ENOSYS" }, { ELOOP, "ELOOP" }, { ELIBBAD, "ELIBBAD" },
	};
	static char number[16];

	for (const auto &n : names)
		if (n.error == error)
			return n.name;
	snprintf(number, sizeof number, "%d", error);
	return number;
}

// Whether a call that makes a memfd or a file in a directory failed because
// the system does not let the check put one there (a filter, a policy, a
// read-only or missing directory), rather than for want of resources.
static bool refused_here(int error)
{
	switch (error) {
	case ENOSYS: case EACCES: case EPERM: case EROFS: case ENOENT:
	case ENOTDIR: case ELOOP: case ENAMETOOLONG:
		return true;
	}
	return false;
}

// What each place that could not hold an executable file said, for the
// report that the check does not apply here.
static char refusals[768];


// The directory whose temporary files the system lets the check execute,
// once one is found; null while the failed execs are of memfds.
static const char *file_dir;

// The temporary files go on every path out of the launcher's image: its
// report, a FAIL or a failed call (at exit), or the real exec. Once only,
// from whichever thread gets here first.
// An int, not a bool: a one-byte atomic needs libatomic on some processors
// (riscv64), which a static release file does not link.
static int files_removed;

static void remove_failing_files()
{
	if (__atomic_exchange_n(&files_removed, 1, __ATOMIC_SEQ_CST))
		return;
	if (no_permission.path[0] != '\0')
		unlink(no_permission.path);
	if (no_loader.path[0] != '\0')
		unlink(no_loader.path);
}

// A temporary file of the contents and mode in dir, or -1 with errno where
// mkstemp could not make one. Closed before the exec: the kernel refuses to
// execute a file that is open for writing (ETXTBSY), which would be a
// fourth answer.
static int make_temporary_file(struct failing_file *f, const char *dir)
{
	int fd;

	snprintf(f->path, sizeof f->path, "%s/exec-failed-check.XXXXXX", dir);
	if ((fd = mkstemp(f->path)) < 0) {
		f->path[0] = '\0';
		return -1;
	}
	if (write(fd, junk, sizeof junk - 1) != sizeof junk - 1)
		die("write");
	if (fchmod(fd, f->mode) != 0)
		die("fchmod");
	close(fd);
	return 0;
}

// The first of the places a user would expect a temporary file in where
// the system lets the check execute one: $TMPDIR, /tmp, /dev/shm and the
// current directory. A kernel that executes nothing from a noexec mount
// says so to access(X_OK) as well, and so do the policies that check
// execute permission on the file itself. None: the check does not apply.
static void make_executable_file(struct failing_file *f)
{
	const char *tmpdir = getenv("TMPDIR");
	const char *const dirs[] = {
		tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : nullptr, "/tmp", "/dev/shm", ".",
	};

	for (size_t i = 0; i < sizeof dirs / sizeof dirs[0]; i++) {
		const char *dir = dirs[i];
		bool seen = dir == nullptr;
		for (size_t j = 0; j < i && !seen; j++)
			seen = dirs[j] != nullptr && strcmp(dirs[j], dir) == 0;
		if (seen)
			continue;
		// The place as the report names it.
		char place[PATH_MAX + 16];
		if (i == 0)
			snprintf(place, sizeof place, "$TMPDIR (%s)", dir);
		else
			snprintf(place, sizeof place, "%s", strcmp(dir, ".") == 0 ?
			    "the current directory" : dir);
		if (make_temporary_file(f, dir) != 0) {
			if (!refused_here(errno))
				die("mkstemp");
			append_item(refusals, sizeof refusals,
			    "%s: mkstemp: %s", place, strerror(errno));
			continue;
		}
		if (access(f->path, X_OK) == 0) {
			file_dir = dir;
			return;
		}
		int error = errno;
		struct statvfs fs;
		bool noexec = statvfs(dir, &fs) == 0 && (fs.f_flag & ST_NOEXEC) != 0;
		unlink(f->path);
		f->path[0] = '\0';
		if (noexec)
			append_item(refusals, sizeof refusals,
			    "%s: mounted noexec", place);
		else
			append_item(refusals, sizeof refusals,
			    "%s: access(X_OK): %s", place, strerror(error));
	}
	does_not_apply("no file of its own can be executed here, so no exec can fail "
	    "with ENOEXEC: %s", refusals);
}

// The two files, before any thread starts. Each is a memfd where the
// platform makes one, so that no writable disk is needed. The one no
// loader accepts must be executable: made with MFD_EXEC, which a kernel
// whose vm.memfd_noexec is 2 refuses (EACCES) and one too old to know it
// refuses as unknown (EINVAL), making every memfd executable anyway. Where
// there are no memfds (ENOSYS), or a filter or policy refuses them, a
// temporary file in a place where the system executes one; and the other
// file goes beside it.
static void make_failing_files()
{
	no_permission.mode = 0600;
	no_loader.mode = 0700;
	no_permission.fd = memfd_create("exec-failed-check-no-permission", MFD_CLOEXEC);
	if (no_permission.fd < 0 && !refused_here(errno))
		die("memfd_create");
	if (no_permission.fd < 0)
		append_item(refusals, sizeof refusals,
		    "a memfd: memfd_create: %s", strerror(errno));

	const char *call = "memfd_create(MFD_EXEC)";
	no_loader.fd = memfd_create("exec-failed-check-no-loader", MFD_CLOEXEC | MFD_EXEC);
	if (no_loader.fd < 0 && errno == EINVAL) {
		call = "memfd_create";
		no_loader.fd = memfd_create("exec-failed-check-no-loader", MFD_CLOEXEC);
	}
	if (no_loader.fd < 0 && !refused_here(errno))
		die("memfd_create");
	if (no_loader.fd < 0 && no_permission.fd >= 0)
		append_item(refusals, sizeof refusals,
		    "a memfd: %s: %s", call, strerror(errno));

	// From here on there may be temporary files to remove.
	if (atexit(remove_failing_files) != 0)
		die("atexit");
	struct failing_file *const files[] = { &no_permission, &no_loader };
	for (struct failing_file *f : files) {
		if (f->fd < 0)
			continue;
		if (write(f->fd, junk, sizeof junk - 1) != sizeof junk - 1)
			die("write");
		if (fchmod(f->fd, f->mode) != 0)
			die("fchmod");
	}
	if (no_loader.fd < 0)
		make_executable_file(&no_loader);
	if (no_permission.fd < 0 && make_temporary_file(&no_permission,
	    file_dir != nullptr ? file_dir : "/tmp") != 0)
		die("mkstemp");
}

// The deliberate execs call the kernel directly: the C library's wrappers
// are the real exec's, whose failure ends the check with a report, and a
// platform's execveat wrapper may make up an answer of its own.
static long exec_path(const char *path)
{
	return syscall(SYS_execve, path, failing_args, environ);
}

static long exec_file(struct failing_file *f)
{
	char proc_path[64];

	if (f->fd < 0)
		return exec_path(f->path);
	long r = syscall(SYS_execveat, f->fd, "", failing_args, environ, AT_EMPTY_PATH);
	if (r != -1 || errno != ENOSYS)
		return r;
	// qemu-user answers execveat with ENOSYS, as a kernel before 3.19
	// would: the memfd's name in /proc then, as fexecve does, or without
	// /proc a temporary file.
	snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", f->fd);
	static int said;
	if (access(proc_path, F_OK) == 0) {
		note_fallback(&said, "execveat answers ENOSYS here: each file whose exec "
		    "must fail is executed by its name in /proc/self/fd, and the failed "
		    "exec of a descriptor was not exercised");
		return exec_path(proc_path);
	}
	note_fallback(&said, "execveat answers ENOSYS here and no /proc is mounted: "
	    "each file whose exec must fail is executed as a file of its own, and the "
	    "failed exec of a descriptor was not exercised");
	if (f == &no_loader)
		make_executable_file(f);
	else if (make_temporary_file(f, file_dir != nullptr ? file_dir : "/tmp") != 0)
		die("mkstemp");
	return exec_path(f->path);
}

// The ID the responder gives within a second, or 0 if it gives none.
static int32_t id_of(struct responder *r)
{
	const char request = ask_id;
	struct pollfd answer = { r->answers[0], POLLIN, 0 };
	int32_t tid;

	if (write(r->requests[1], &request, 1) != 1)
		die("write");
	int n;
	while ((n = poll(&answer, 1, 1000)) < 0 && errno == EINTR)
		;
	if (n < 0)
		die("poll");
	if (n == 0 || read(r->answers[0], &tid, sizeof tid) != sizeof tid)
		return 0;
	return tid;
}

// A thread that found the guarantee broken: the one verdict, unless a
// sleeper's is already on its way.
[[noreturn]] __attribute__((format(printf, 1, 2)))
static void fail_after_claim(const char *format, ...)
{
	va_list ap;

	claim_report();
	va_start(ap, format);
	vfail(format, ap);
}

// Whether every thread is still there as itself after the exec of what.
static void check_threads(const char *what, const int32_t ids[2], int32_t own_tid)
{
	for (int i = 0; i < 2; i++) {
		int32_t now = id_of(&responders[i]);
		if (now == 0)
			fail_after_claim("thread %d stopped answering after the failed "
			    "exec of %s", ids[i], what);
		if (now != ids[i])
			fail_after_claim("thread %d answers as thread %d after the failed "
			    "exec of %s", ids[i], now, what);
	}
	int32_t tid = current_tid(), pid = current_pid();
	if (tid != own_tid)
		fail_after_claim("thread %d runs as thread %d after the failed exec of "
		    "%s", own_tid, tid, what);
	if (pid != main_tid)
		fail_after_claim("process %d runs as process %d after the failed exec "
		    "of %s", main_tid, pid, what);
}

// Whether the descriptors that only a successful exec may close are still
// open, and still close-on-exec, after the failed exec of what: the pipes
// to the others and the files (exec_fd is the main thread's until it
// sleeps). A failed exec that closed them would otherwise show as a write
// that failed, a check that could not run.
static void check_descriptors(const char *what)
{
	int fds[] = { responders[0].requests[0], responders[0].requests[1],
		responders[0].answers[0], responders[0].answers[1],
		responders[1].requests[0], responders[1].requests[1],
		responders[1].answers[0], responders[1].answers[1],
		no_permission.fd, no_loader.fd };

	for (int fd : fds) {
		if (fd < 0)
			continue;
		int flags = fcntl(fd, F_GETFD);
		if (flags < 0 && errno == EBADF)
			fail_after_claim("the failed exec of %s closed descriptor %d, "
			    "which only an exec that succeeds may close", what, fd);
		if (flags < 0)
			die("fcntl");
		if ((flags & FD_CLOEXEC) == 0)
			fail_after_claim("the failed exec of %s cleared close-on-exec "
			    "on descriptor %d", what, fd);
	}
}

// For a responder whose descriptor fd was found closed (EBADF) in call:
// after a failed exec, that exec closed it; before any, the call failed.
[[noreturn]] static void descriptor_closed(int fd, const char *call)
{
	const char *what = __atomic_load_n(&last_exec, __ATOMIC_SEQ_CST);

	if (what != nullptr)
		fail_after_claim("the failed exec of %s closed descriptor %d, which only "
		    "an exec that succeeds may close", what, fd);
	errno = EBADF;
	die(call);
}

// One deliberate exec, which the others know is under way while it is.
static long attempt(const char *what, long (*exec)(void *), void *arg)
{
	__atomic_store_n(&last_exec, what, __ATOMIC_SEQ_CST);
	__atomic_store_n(&exec_in_progress, what, __ATOMIC_SEQ_CST);
	long result = exec(arg);
	int error = errno;
	__atomic_store_n(&exec_in_progress, nullptr, __ATOMIC_SEQ_CST);
	errno = error;
	return result;
}

static long exec_missing(void *)
{
	return exec_path(missing_path);
}

static long exec_failing_file(void *f)
{
	return exec_file(static_cast<struct failing_file *>(f));
}

static void expect_failure(const char *what, long result, int expected)
{
	int error = errno;

	if (result != -1 || error != expected)
		fail_after_claim("exec of %s returned %ld (errno %s), expected -1 with %s",
		    what, result, result == -1 ? errno_name(error) : "0",
		    errno_name(expected));
}

// Worker 1: the thread whose execs fail, and then the one that succeeds.
[[noreturn]] static void *exec_from_worker(void *)
{
	static const char missing[] = "a missing file";
	static const char unpermitted[] = "a file without execute permission";
	static const char unloadable[] = "a file no loader accepts";
	struct sleeper *const asleep[2] = { &responders[0].asleep, &responders[1].asleep };
	int32_t tid = probe_tid();
	int32_t ids[2];

	__atomic_store_n(&worker1_tid, tid, __ATOMIC_SEQ_CST);

	hand_over_id(exec_args, 1, main_tid);
	hand_over_id(exec_args, 2, tid);
	// Each thread's ID before any exec, from the thread itself.
	for (int i = 0; i < 2; i++) {
		if ((ids[i] = id_of(&responders[i])) <= 0) {
			claim_report();
			fprintf(stderr, "%s: %s gave no ID before any exec: "
			    "nothing was checked\n", program_name,
			    i == 0 ? "the main thread" : "worker 0");
			exit(1);
		}
	}
	if (ids[0] != main_tid)
		fail_after_claim("main thread %d answers as thread %d before any exec",
		    main_tid, ids[0]);

	expect_failure(missing, attempt(missing, exec_missing, nullptr), ENOENT);
	check_descriptors(missing);
	check_threads(missing, ids, tid);
	expect_failure(unpermitted, attempt(unpermitted, exec_failing_file,
	    &no_permission), EACCES);
	check_descriptors(unpermitted);
	check_threads(unpermitted, ids, tid);
	expect_failure(unloadable, attempt(unloadable, exec_failing_file,
	    &no_loader), ENOEXEC);
	check_descriptors(unloadable);
	check_threads(unloadable, ids, tid);
	remove_failing_files();

	// The real exec, with the others asleep as in exec-nonleader-check.
	const char request = go_to_sleep;
	for (auto &r : responders)
		if (write(r.requests[1], &request, 1) != 1)
			die("write");
	await_sleepers(asleep, 2);
	hand_over_threads();
	claim_exec(main_tid);
	exec_running_program(exec_fd, exec_argv0, exec_args);
}

// Worker 1 asked nothing for request_wait_ms. In a deliberate exec, that
// exec has not returned, or took the thread with it: the guarantee broke.
// Elsewhere worker 1 stalled or died on its own, and nothing was checked.
[[noreturn]] static void worker1_went_quiet()
{
	const char *what = __atomic_load_n(&exec_in_progress, __ATOMIC_SEQ_CST);

	claim_report();
	if (what != nullptr)
		fprintf(stderr, "FAIL: the failed exec of %s from thread %d has not "
		    "returned after %d seconds\n", what,
		    __atomic_load_n(&worker1_tid, __ATOMIC_SEQ_CST), request_wait_ms / 1000);
	else
		fprintf(stderr, "%s: worker 1 went quiet for %d seconds before its "
		    "exec: nothing was checked\n", program_name, request_wait_ms / 1000);
	remove_failing_files();
	// Not exit: stdout may be a pipe that nobody reads.
	_exit(1);
}

// The main thread and worker 0: answer each request for the thread's ID,
// and sleep once told to, as exec-nonleader-check's sleepers do.
[[noreturn]] static void answer_requests(struct responder *self)
{
	struct pollfd request = { self->requests[0], POLLIN, 0 };

	for (;;) {
		char asked = 0;
		int n = poll(&request, 1, request_wait_ms);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			die("poll");
		if (n == 0)
			worker1_went_quiet();
		if ((request.revents & POLLNVAL) != 0)
			descriptor_closed(self->requests[0], "poll");
		ssize_t got = read(self->requests[0], &asked, 1);
		if (got < 0 && errno == EBADF)
			descriptor_closed(self->requests[0], "read");
		if (got != 1)
			die("read");
		if (asked != ask_id)
			break;
		int32_t tid = current_tid();
		ssize_t put = write(self->answers[1], &tid, sizeof tid);
		if (put < 0 && errno == EBADF)
			descriptor_closed(self->answers[1], "write");
		if (put != sizeof tid)
			die("write");
	}
	sleeper_main(&self->asleep);
}

[[noreturn]] static void *worker0_main(void *)
{
	answer_requests(&responders[1]);
}

static void make_pipe(int fds[2])
{
	if (pipe2(fds, O_CLOEXEC) != 0)
		die("pipe2");
}

void run_failed_launcher(char *argv[])
{
	pthread_t worker1;
	const struct worker_start starts[2] = {
		{ worker0_main, nullptr, &responders[1].asleep.thread },
		{ exec_from_worker, nullptr, &worker1 },
	};
	struct stat st;

	// The main thread's ID is the process ID, the one the new image must
	// have; it is read before any other thread exists.
	main_tid = probe_main_thread();
	// The new image keeps the caller's argv[0].
	exec_args[0] = argv[0];
	failing_args[0] = argv[0];
	failing_args[1] = const_cast<char *>("failed-exec");
	exec_argv0 = argv[0];
	responders[0].asleep.thread = pthread_self();
	block_report_signal();

	if (lstat(missing_path, &st) == 0) {
		fprintf(stderr, "%s: %s exists, so its exec cannot fail with ENOENT: "
		    "nothing was checked\n", program_name, missing_path);
		exit(1);
	}
	make_failing_files();
	for (auto &r : responders) {
		make_pipe(r.requests);
		make_pipe(r.answers);
	}

	start_workers(starts, 2);

	// Its first answer orders exec_fd before worker 1's read of it.
	exec_fd = open_running_program();
	answer_requests(&responders[0]);
}
