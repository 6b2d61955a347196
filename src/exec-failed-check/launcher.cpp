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
#include <sys/syscall.h>
#include <unistd.h>

#include "common/current_tid.h"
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

// A temporary file of the contents and mode, for a platform without
// memfds (or whose memfds cannot be made executable): it is exec'd by path.
static void make_temporary_file(struct failing_file *f)
{
	const char *dir = getenv("TMPDIR");
	int fd;

	if (dir == nullptr || *dir == '\0')
		dir = "/tmp";
	snprintf(f->path, sizeof f->path, "%s/exec-failed-check.XXXXXX", dir);
	if ((fd = mkstemp(f->path)) < 0)
		die("mkstemp");
	if (write(fd, junk, sizeof junk - 1) != sizeof junk - 1)
		die("write");
	if (fchmod(fd, f->mode) != 0)
		die("fchmod");
	// Closed before the exec: the kernel refuses to execute a file that
	// is open for writing (ETXTBSY), which would be a fourth answer.
	close(fd);
}

// A memfd of the contents and mode. exec_flags are the flags that make it
// executable where vm.memfd_noexec would not; a kernel too old to know them
// makes every memfd executable and refuses them (EINVAL), one whose
// vm.memfd_noexec is 2 refuses them with EACCES, and a platform without
// memfds answers ENOSYS: a temporary file then.
static void make_failing_file(struct failing_file *f, const char *name,
    mode_t mode, unsigned exec_flags)
{
	f->mode = mode;
	f->path[0] = '\0';
	f->fd = memfd_create(name, MFD_CLOEXEC | exec_flags);
	if (f->fd < 0 && errno == EINVAL && exec_flags != 0)
		f->fd = memfd_create(name, MFD_CLOEXEC);
	if (f->fd < 0 && (errno == ENOSYS || errno == EACCES)) {
		make_temporary_file(f);
		return;
	}
	if (f->fd < 0)
		die("memfd_create");
	if (write(f->fd, junk, sizeof junk - 1) != sizeof junk - 1)
		die("write");
	if (fchmod(f->fd, mode) != 0)
		die("fchmod");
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
	if (access(proc_path, F_OK) == 0)
		return exec_path(proc_path);
	make_temporary_file(f);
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

// One deliberate exec, which the others know is under way while it is.
static long attempt(const char *what, long (*exec)(void *), void *arg)
{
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
	check_threads(missing, ids, tid);
	expect_failure(unpermitted, attempt(unpermitted, exec_failing_file,
	    &no_permission), EACCES);
	check_threads(unpermitted, ids, tid);
	expect_failure(unloadable, attempt(unloadable, exec_failing_file,
	    &no_loader), ENOEXEC);
	check_threads(unloadable, ids, tid);
	if (no_permission.path[0] != '\0')
		unlink(no_permission.path);
	if (no_loader.path[0] != '\0')
		unlink(no_loader.path);

	// The real exec, with the others asleep as in exec-nonleader-check.
	const char request = go_to_sleep;
	for (auto &r : responders)
		if (write(r.requests[1], &request, 1) != 1)
			die("write");
	await_sleepers(asleep, 2);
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
		if (read(self->requests[0], &asked, 1) != 1)
			die("read");
		if (asked != ask_id)
			break;
		int32_t tid = current_tid();
		if (write(self->answers[1], &tid, sizeof tid) != sizeof tid)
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
	make_failing_file(&no_permission, "exec-failed-check-no-permission", 0600, 0);
	make_failing_file(&no_loader, "exec-failed-check-no-loader", 0700, MFD_EXEC);
	for (auto &r : responders) {
		make_pipe(r.requests);
		make_pipe(r.answers);
	}

	start_workers(starts, 2);

	// Its first answer orders exec_fd before worker 1's read of it.
	exec_fd = open_running_program();
	answer_requests(&responders[0]);
}
