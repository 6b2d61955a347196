/*
 * Starts a program with fork and execve, gathers its stdout and stderr through pipes until both
 * close or a deadline passes, then reaps it and reports how it ended. Arguments, environment and
 * the PATH lookup are prepared before the fork, and the child itself only fills in its process ID.
 * Other functions put results into words, look for an ELF interpreter, log skips and make
 * temporary directories. Program paths, the emulation flag and the unrunnable reason are
 * process-wide state without locking, so they must be set before the tests that read them.
 */
#include "child.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <regex>

#include <filesystem>
#include <map>

extern char **environ;

namespace {

long now_ms()
{
	// The monotonic clock keeps a change of the system time from moving a deadline.
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Decimal digits of v into buf, for use between fork and exec.
size_t put_decimal(char *buf, long long v)
{
	char digits[24];
	int n = 0;
	bool negative = v < 0;
	// Negating in unsigned arithmetic gives the right magnitude even for the lowest long long,
	// where -v would overflow.
	unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v)
	    : static_cast<unsigned long long>(v);
	// The body runs before the test so that 0 still yields one digit. Digits come out lowest
	// first, 120 as 0, 2, 1, and are copied backwards below.
	do
		digits[n++] = static_cast<char>('0' + u % 10);
	while ((u /= 10) != 0);
	size_t o = 0;
	if (negative)
		buf[o++] = '-';
	while (n > 0)
		buf[o++] = digits[--n];
	return o;
}

// Writes text into buf with each token replaced by its value for pid,
// using nothing that allocates: this runs between fork and exec.
void substitute_pid(const std::string &text, char *buf, pid_t pid)
{
	static const struct {
		const char *token;
		long long offset;
	} tokens[] = {
		{ child_pid_token, 0 },
		{ child_pid_wrapped_token, 1LL << 32 },
	};
	// Nothing checks the size of buf: the caller must provide four bytes for each byte of text,
	// plus one. The shorter token, 5 bytes, thus has room for 20, more than a process ID needs.
	size_t o = 0;
	for (size_t i = 0; i < text.size();) {
		bool replaced = false;
		for (const auto &t : tokens) {
			size_t len = strlen(t.token);
			if (text.compare(i, len, t.token) == 0) {
				// The offset makes this a long long sum, so for process 1234 the wrapped token
				// becomes 4294968530.
				o += put_decimal(buf + o, pid + t.offset);
				i += len;
				replaced = true;
				break;
			}
		}
		if (!replaced)
			buf[o++] = text[i++];
	}
	buf[o] = '\0';
}

// Settings in over replace inherited ones of the same name instead of joining them, so the program
// does not see two values for one variable.
std::vector<std::string> merged_environment(const std::vector<std::string> &over)
{
	std::vector<std::string> env;
	for (char **e = environ; *e != nullptr; e++) {
		std::string entry = *e;
		std::string name = entry.substr(0, entry.find('='));
		bool replaced = false;
		for (const std::string &o : over)
			if (o.substr(0, o.find('=')) == name)
				replaced = true;
		if (!replaced)
			env.push_back(entry);
	}
	env.insert(env.end(), over.begin(), over.end());
	return env;
}

// Where a shell would find name through the directories of path, or "".
std::string find_on_path(const std::string &name, const std::string &path)
{
	size_t start = 0;
	for (;;) {
		size_t end = path.find(':', start);
		// For the last directory end is npos, and substr cuts the oversized length to what is
		// left.
		std::string dir = path.substr(start, end - start);
		// An empty element means the current directory, so an empty path looks there too.
		std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
		if (end == std::string::npos)
			return "";
		start = end + 1;
	}
}

} // namespace

child_result run_child(const child_spec &job)
{
	child_result result;

	// Everything the child needs is laid out before the fork.
	std::vector<std::vector<char>> arg_bufs;
	// Sized for substitute_pid, which fills these buffers in the child, where the process ID is
	// known.
	for (const std::string &a : job.argv)
		arg_bufs.emplace_back(a.size() * 4 + 1);
	std::vector<char *> argv;
	for (auto &b : arg_bufs)
		argv.push_back(b.data());
	argv.push_back(nullptr);

	std::vector<std::string> env_strings = merged_environment(job.env);
	std::vector<char *> envp;
	std::string file = job.file;
	for (std::string &e : env_strings) {
		// envp points into env_strings, which must stay unchanged until the exec.
		envp.push_back(e.data());
		// The child's own PATH decides, as it would for a shell
		// starting it.
		if (job.search_path && starts_with(e, "PATH="))
			file = find_on_path(job.file, e.substr(5));
	}
	envp.push_back(nullptr);
	if (file.empty()) {
		result.exec_errno = ENOENT;
		return result;
	}

	// Close-on-exec makes the status pipe tell the two outcomes apart: a successful exec closes it
	// with nothing written, a failure sends errno through it. The copies dup2 makes of the output
	// pipes do not inherit the flag and stay open.
	int out_pipe[2], err_pipe[2], status_pipe[2];
	if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
	    pipe2(status_pipe, O_CLOEXEC) != 0) {
		result.exec_errno = errno;
		return result;
	}

	pid_t pid = fork();
	if (pid == 0) {
		// A process group of its own lets the deadline kill whatever the child has started as
		// well.
		setpgid(0, 0);
		dup2(out_pipe[1], STDOUT_FILENO);
		dup2(err_pipe[1], STDERR_FILENO);
		int devnull = open("/dev/null", O_RDONLY);
		dup2(devnull, STDIN_FILENO);
		// An ignored signal stays ignored across an exec, so the default is restored for the
		// program.
		signal(SIGPIPE, SIG_DFL);
		if (!job.cwd.empty() && chdir(job.cwd.c_str()) != 0)
			goto failed;
		if (job.stack_size != RLIM_INFINITY) {
			struct rlimit lim = { job.stack_size, job.stack_size };
			if (setrlimit(RLIMIT_STACK, &lim) != 0)
				goto failed;
		}
		if (job.address_space != RLIM_INFINITY) {
			struct rlimit lim = { job.address_space, job.address_space };
			if (setrlimit(RLIMIT_AS, &lim) != 0)
				goto failed;
		}
		for (size_t i = 0; i < job.argv.size(); i++)
			substitute_pid(job.argv[i], argv[i], getpid());
		execve(file.c_str(), argv.data(), envp.data());
	failed:
		int e = errno;
		(void)!write(status_pipe[1], &e, sizeof e);
		// _exit leaves out the exit handlers and stdio buffers copied from the parent, which exit
		// would run and flush a second time.
		_exit(127);
	}
	// While the parent held these write ends, its reads would never see end of file.
	close(out_pipe[1]);
	close(err_pipe[1]);
	close(status_pipe[1]);
	if (pid < 0) {
		result.exec_errno = errno;
		close(out_pipe[0]);
		close(err_pipe[0]);
		close(status_pipe[0]);
		return result;
	}
	result.pid = pid;

	long deadline = now_ms() + job.timeout_ms;
	// The negative ID kills the group, and the second call covers a child that has not reached
	// setpgid yet. Both run before the child is reaped, so the ID cannot belong to another
	// process.
	auto give_up = [&result, pid] {
		result.timed_out = true;
		kill(-pid, SIGKILL);
		kill(pid, SIGKILL);
	};
	struct pollfd fds[2] = { { out_pipe[0], POLLIN, 0 }, { err_pipe[0], POLLIN, 0 } };
	std::string *sinks[2] = { &result.out, &result.err };
	int open_fds = 2;
	while (open_fds > 0) {
		long left = deadline - now_ms();
		if (left <= 0) {
			give_up();
			break;
		}
		int n = poll(fds, 2, static_cast<int>(left));
		if (n < 0 && errno == EINTR)
			continue;
		for (int i = 0; i < 2; i++) {
			// Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the
			// read is what finds the end of file.
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buf[4096];
			ssize_t got = read(fds[i].fd, buf, sizeof buf);
			if (got > 0) {
				sinks[i]->append(buf, static_cast<size_t>(got));
			} else if (got == 0 || errno != EINTR) {
				close(fds[i].fd);
				// poll skips negative descriptors, so the other stream can go on alone.
				fds[i].fd = -1;
				open_fds--;
			}
		}
	}
	for (auto &f : fds)
		if (f.fd >= 0)
			close(f.fd);

	// The pipes can close before the child ends (it may close them
	// itself), so the deadline holds for the wait too.
	for (;;) {
		pid_t got = waitpid(pid, &result.status, WNOHANG);
		if (got == pid)
			break;
		if (got < 0 && errno != EINTR)
			break;
		// Kills once only, then keeps looping, since a killed child must still be reaped.
		if (now_ms() >= deadline && !result.timed_out)
			give_up();
		usleep(1000);
	}
	// Reading after the child has ended cannot wait on it. No bytes means that the exec took
	// place.
	if (read(status_pipe[0], &result.exec_errno, sizeof result.exec_errno) <= 0)
		result.exec_errno = 0;
	close(status_pipe[0]);
	return result;
}

child_result run_on_path(const std::vector<std::string> &argv,
    const std::vector<std::string> &env, int timeout_ms)
{
	child_spec job;
	job.file = argv.empty() ? "" : argv[0];
	job.search_path = true;
	job.argv = argv;
	job.env = env;
	job.timeout_ms = timeout_ms;
	return run_child(job);
}

std::string describe(const child_result &result)
{
	// The order matters: a child that failed to start also exits with 127, and one killed at the
	// deadline also shows signal 9.
	if (result.exec_errno != 0)
		return std::string("not started: ") + strerror(result.exec_errno);
	if (result.timed_out)
		return "timed out";
	if (WIFEXITED(result.status))
		return "exit " + std::to_string(WEXITSTATUS(result.status));
	if (WIFSIGNALED(result.status))
		return "signal " + std::to_string(WTERMSIG(result.status));
	return "status " + std::to_string(result.status);
}

namespace {

std::map<std::string, std::string> program_overrides; // check name: path
std::string unrunnable;

} // namespace

std::string program_path(const check &c)
{
	auto it = program_overrides.find(c.name);
	return it == program_overrides.end() ? c.native_program : it->second;
}

void set_program_path(const std::string &check_name, const std::string &path)
{
	program_overrides[check_name] = path;
}

std::string without_strace_lines(const std::string &text)
{
	// $1 puts back the newline that ended the previous line, so "a\nstrace: x\nb" becomes "a\nb".
	return std::regex_replace(text, std::regex("(^|\n)strace: [^\n]*\n"), "$1");
}

static bool qemu_user_row;

bool under_qemu_user()
{
	return qemu_user_row;
}

void set_under_qemu_user()
{
	qemu_user_row = true;
}

bool expect_ptrace_skip_under_qemu(const check &k, const child_result &r, bool logged)
{
	// Checks that use robust futexes are covered too, with a skip line of their own; if both flags
	// are set, the tracing line is expected. Failed expectations do not change the result, which
	// says only that the case was handled here.
	if (!(k.traces_child || k.uses_robust_futexes) || !qemu_user_row)
		return false;
	std::string skip = k.traces_child ? ptrace_skip_line(k, "Function not implemented")
					  : robust_futex_skip_line(k);
	if (logged)
		EXPECT_NE(r.err.find(skip), std::string::npos) << r.err;
	else
		EXPECT_EQ(r.err, skip);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), "exit 4");
	return true;
}

const std::string &unrunnable_reason()
{
	return unrunnable;
}

void set_unrunnable_reason(const std::string &why)
{
	unrunnable = why;
}

namespace {

template <typename Ehdr, typename Phdr>
bool has_interpreter(int fd)
{
	Ehdr eh;
	if (pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh))
		return false;
	for (unsigned i = 0; i < eh.e_phnum; i++) {
		Phdr ph;
		// Steps by the entry size the file declares: with a table at 64 and entries of 56 bytes,
		// the third is at 176.
		off_t at = static_cast<off_t>(eh.e_phoff + i * eh.e_phentsize);
		if (pread(fd, &ph, sizeof ph, at) != static_cast<ssize_t>(sizeof ph))
			return false;
		if (ph.p_type == PT_INTERP)
			return true;
	}
	return false;
}

} // namespace

bool is_dynamic_program(const std::string &path)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	unsigned char ident[EI_NIDENT];
	bool dynamic = false;
	if (pread(fd, ident, sizeof ident, 0) == EI_NIDENT &&
	    memcmp(ident, ELFMAG, SELFMAG) == 0)
		dynamic = ident[EI_CLASS] == ELFCLASS64
		    ? has_interpreter<Elf64_Ehdr, Elf64_Phdr>(fd)
		    : has_interpreter<Elf32_Ehdr, Elf32_Phdr>(fd);
	close(fd);
	return dynamic;
}

bool starts_with(const std::string &s, const char *prefix)
{
	// Searching backwards from position 0 can match only at the start, so the rest of s is not
	// scanned.
	return s.rfind(prefix, 0) == 0;
}

bool running_under_ci()
{
	const char *ci = getenv("CI");
	return ci != nullptr && *ci != '\0';
}

void record_skip(const std::string &why)
{
	// This is null outside a running test, so record_skip must be called from within one.
	const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
	std::string line = std::string(test->test_suite_name()) + "." + test->name();
	for (const auto &[name, path] : program_overrides)
		line += " (" + path + ")";
	line += ": " + why + "\n";
	// One append of one line: tests that run at once do not interleave.
	int fd = open(EXEC_CHECKS_SKIP_LOG, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (fd >= 0) {
		(void)!write(fd, line.data(), line.size());
		close(fd);
	}
}

bool have_tool(const char *name)
{
	const char *path = getenv("PATH");
	return !find_on_path(name, path != nullptr ? path : "").empty();
}

temp_dir::temp_dir()
{
	const char *tmp = getenv("TMPDIR");
	std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") +
	    "/exec-tid-check-test.XXXXXX";
	// mkdtemp writes the name it chose over the X's, so it needs a writable, terminated copy. If
	// it fails, path_ stays empty and the destructor removes nothing.
	std::vector<char> buf(pattern.begin(), pattern.end());
	buf.push_back('\0');
	if (mkdtemp(buf.data()) != nullptr)
		path_ = buf.data();
}

temp_dir::~temp_dir()
{
	if (!path_.empty()) {
		// The overload with an error code reports failures without throwing filesystem errors out
		// of the destructor.
		std::error_code ignored;
		std::filesystem::remove_all(path_, ignored);
	}
}

std::string with_pid(const std::string &text, pid_t pid)
{
	std::vector<char> buf(text.size() * 4 + 1);
	substitute_pid(text, buf.data(), pid);
	return buf.data();
}
