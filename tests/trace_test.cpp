// Under a system-call tracer, each check's launcher really creates the
// situation that the check is about, and the trace shows it.
//
// exec-tid-check: two worker threads asleep in a 5-second select, neither
// ended, when the main thread's execve runs; that execve runs the program
// itself with its argv[0] and the launcher's thread ID as the one argument;
// and the new image finds itself to be that thread and process. The exec is
// of the running file itself, through a descriptor, where the platform
// allows it.
//
// exec-nonleader-check: worker 1 makes the exec while the main thread and
// worker 0 are asleep in a 5-second select, neither ended, and the new image
// runs as the main thread, with the process ID.
//
// exec-zombie-leader-check: the main thread has exited (strace shows its
// exit(0) before the exec; its "+++ exited" line strace can only write once
// the process is reaped), worker 1 then read its task state, and then made
// the exec while worker 0 was asleep
// in a 5-second select; the new image runs as the old main thread's ID,
// with the process ID.
//
// exec-race-check: the main thread is asleep in a 5-second select while
// both workers make an exec, each naming the main thread, itself and the
// other; one of the two supersedes the main thread and completes, as it, and
// the other never returns.
//
// exec-failed-check: worker 1 makes three execs that fail, of a missing file
// (ENOENT), a file without execute permission (EACCES) and a file no loader
// accepts (ENOEXEC), in that order; after each returns, the main thread and
// worker 0 each write an answer, alive; then worker 1's real exec runs while
// both are asleep in a 5-second select, and the new image runs as the main
// thread, with the process ID.
// exec-blocked-check: the main thread makes the exec while its six workers
// are each inside their own call (a futex wait, a read, a nanosleep, a poll,
// a sigsuspend, each with its 5-second bound) or, the sixth, spinning after
// the last call it made, none ended; the new image runs as the process ID.
//
// Each of these is a row of trace_readers: one reader walks every such
// trace, and a row says who makes the exec, where each thread must be when
// it runs, what the exec carries and anything more the check makes happen.
// exec-ptrace-check's trace under strace -f has another shape, read whole.
//
// The tracer holds each thread's first exec for a second, so that every
// sleeper has reached its sleep on every run and a wrong sleep, worker count
// or ending is seen every time; the exec that started the program is not
// held.

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

#include "child.h"
#include "common/check.h"
#include "strace_log.h"

namespace {

std::string regex_quoted(const std::string &text)
{
	static const std::regex special(R"([.^$|()\\[\]{}*+?])");
	return std::regex_replace(text, special, R"(\$&)");
}

const char *const five_second_select =
    R"(^p?select6?\(0, NULL, NULL, NULL, \{tv_sec=5, tv_[nu]sec=0\})";

// The threads that thread by started before event end (its clone calls that
// returned an ID), in the order it started them.
std::vector<long> threads_started_by(const std::vector<strace_event> &events, long by,
    size_t end)
{
	static const std::regex thread_clone(R"(^clone3?\(.*CLONE_THREAD.*= (\d+)$)");
	std::vector<long> threads;
	std::smatch m;
	for (size_t i = 0; i < end; i++)
		if (events[i].pid == by && !events[i].unfinished &&
		    std::regex_match(events[i].call, m, thread_clone))
			threads.push_back(std::stol(m[1]));
	return threads;
}

// The processes that the process forked (clones without CLONE_THREAD that
// returned an ID): children of the old image, not threads of it, which
// may go on after its exec.
std::vector<long> processes_forked(const std::vector<strace_event> &events)
{
	static const std::regex process_clone(R"(^(clone3?|fork|vfork)\(.*= (\d+)$)");
	std::vector<long> children;
	std::smatch m;
	for (const strace_event &e : events)
		if (!e.unfinished && std::regex_match(e.call, m, process_clone) &&
		    e.call.find("CLONE_THREAD") == std::string::npos)
			children.push_back(std::stol(m[2]));
	return children;
}

// Where a thread of the old image must be when the exec runs.
struct thread_state {
	enum {
		// Inside a 5-second select, and never slept any other way.
		asleep,
		// Inside the call that last_call matches.
		waiting,
		// Its last finished call matches last_call, and it makes none
		// after that.
		spinning,
		// Ended by its own exit, and made no call after it.
		exited,
		// Makes an exec of its own.
		execs,
	} how;
	const char *where;     // "was not WHERE at the exec"
	const char *last_call; // what its last call of the old image is
};

const thread_state asleep = { thread_state::asleep, "asleep in a 5-second select",
	five_second_select };
const thread_state exited = { thread_state::exited, "", "" };
const thread_state execs = { thread_state::execs, "", "" };

// Which threads make an exec.
enum execer {
	main_thread_execs,
	worker_1_execs,
	// Each worker, at once: one supersedes the main thread, the other's
	// exec never returns.
	each_worker_execs,
};

// The run as the trace shows it, for the parts of a reader that one check
// adds.
struct exec_trace {
	const std::vector<strace_event> &events;
	const std::string &program; // the check, as its launcher started it
	long main_thread;
	std::vector<long> workers = {}; // in the order the main thread started them
	std::vector<size_t> failed = {}; // the execs that failed before the real one
	size_t exec_start = 0;      // the real exec's start, and its end as
	size_t exec_end = 0;        // the main thread
	long ran = 0;               // whose exec that is
};

// The shape of a check's trace: who makes the exec, where each thread is
// when it runs, what the exec carries, and anything else the check makes
// happen.
struct exec_shape {
	execer who_execs = main_thread_execs;
	// The main thread's state, then each worker's: as many workers as
	// that, all started before the exec.
	std::vector<thread_state> at_exec = {};
	// The errors of the execs that fail first, in order, each followed by
	// an answer of every thread that does not exec.
	std::vector<const char *> failing_first = {};
	// What is wrong with the arguments of one of the execs.
	void (*arguments)(const exec_trace &t, const strace_event &exec,
	    std::vector<std::string> &problems) = nullptr;
	// What else is wrong, once the exec was found.
	void (*more)(const exec_trace &t, std::vector<std::string> &problems) = nullptr;
	// Whether the old image's threads start processes of their own (fork),
	// which run on after the exec as the new image's children and which
	// more reads.
	bool starts_children = false;
};

std::string who(const exec_trace &t, long tid)
{
	if (tid == t.main_thread)
		return "the main thread";
	for (size_t k = 0; k < t.workers.size(); k++)
		if (t.workers[k] == tid)
			return "worker " + std::to_string(k);
	return "thread " + std::to_string(tid);
}

// The event that ends the call that event at starts: the same one, or the
// end of a call cut short by another thread's event.
const strace_event &whole_call(const std::vector<strace_event> &events, size_t at)
{
	for (size_t i = at + 1; events[at].unfinished && i < events.size(); i++)
		if (events[i].pid == events[at].pid && events[i].resumed)
			return events[i];
	return events[at];
}

// The processes (clones without CLONE_THREAD) that threads of the trace
// started before event end, in the order they started: who started each,
// and its ID.
std::vector<std::pair<long, long>> children_started(const std::vector<strace_event> &events,
    size_t end)
{
	static const std::regex process_clone(R"(^clone3?\((.*)\) += (\d+)$)");
	std::vector<std::pair<long, long>> started;
	std::smatch m;
	for (size_t i = 0; i < end && i < events.size(); i++) {
		const strace_event &e = whole_call(events, i);
		if (events[i].unfinished && &e == &events[i])
			continue;
		if (!events[i].resumed && std::regex_match(e.call, m, process_clone) &&
		    m[1].str().find("CLONE_THREAD") == std::string::npos)
			started.push_back({ events[i].pid, std::stol(m[2]) });
	}
	return started;
}

// Whether pid is a process that a thread of the old image started.
bool is_child_of(const exec_trace &t, long pid)
{
	for (const auto &[by, child] : children_started(t.events, t.exec_start))
		if (child == pid)
			return true;
	return false;
}

// After the exec ended at event exec_end, the new image, as thread
// main_thread, must have found itself to be that thread and process.
void expect_new_image_ids(const std::vector<strace_event> &events, long main_thread,
    size_t exec_end, std::vector<std::string> &problems)
{
	const std::string id = std::to_string(main_thread);
	bool tid_probed = false, pid_probed = false;
	for (size_t i = exec_end + 1; i < events.size(); i++) {
		if (events[i].pid != main_thread)
			continue;
		tid_probed |= std::regex_match(events[i].call, std::regex("^gettid\\(\\) += " + id + "$"));
		pid_probed |= std::regex_match(events[i].call, std::regex("^getpid\\(\\) += " + id + "$"));
	}
	if (!tid_probed || !pid_probed)
		problems.push_back("the new image did not find itself to be thread and process " + id);
}

// The execs that fail first: as many as expected, each by the thread that
// makes the real exec, each with its error, each answered by every thread
// that makes none.
void read_failed_execs(const exec_shape &shape, const exec_trace &t, long execer,
    std::vector<std::string> &problems)
{
	const std::vector<strace_event> &events = t.events;
	const size_t count = shape.failing_first.size();
	if (t.failed.size() != count) {
		problems.push_back("expected " + std::to_string(count) +
		    " failed execs before the real one, saw " + std::to_string(t.failed.size()));
		return;
	}
	for (size_t k = 0; k < count; k++) {
		const std::string which = "failed exec " + std::to_string(k + 1);
		const strace_event &e = whole_call(events, t.failed[k]);
		if (e.pid != execer)
			problems.push_back(which + " was made by " + who(t, e.pid) + ", not " +
			    who(t, execer) + " (" + std::to_string(execer) + ")");
		if (e.call.find(std::string("= -1 ") + shape.failing_first[k] + " ") ==
		    std::string::npos)
			problems.push_back(which + " did not fail with " + shape.failing_first[k] +
			    ": " + e.call);
		size_t next = k + 1 < count ? t.failed[k + 1] :
		    (t.exec_start != 0 ? t.exec_start : events.size());
		for (size_t s = 0; s < shape.at_exec.size(); s++) {
			if (shape.at_exec[s].how == thread_state::execs)
				continue;
			const long other = s == 0 ? t.main_thread : t.workers[s - 1];
			bool answered = false;
			for (size_t i = t.failed[k] + 1; i < next; i++)
				answered |= events[i].pid == other && starts_with(events[i].call, "write(");
			if (!answered)
				problems.push_back(who(t, other) + " did not answer after " + which);
		}
	}
}

// Whether thread tid was where state says when the exec ran.
void expect_state_at_exec(const exec_trace &t, long tid, const thread_state &state,
    std::vector<std::string> &problems)
{
	const std::vector<strace_event> &events = t.events;
	const std::string name = who(t, tid);
	if (state.how == thread_state::execs)
		return;
	if (state.how == thread_state::exited) {
		// Its own exit, and nothing of it after that until the exec
		// supersedes it. strace may cut the exit short where another
		// thread's event comes in; its end ("exit(0) = ?", rejoined)
		// is the same call, not more.
		size_t exit_at = 0;
		for (size_t i = 0; i < t.exec_start && exit_at == 0; i++)
			if (events[i].pid == tid && starts_with(events[i].call, "exit("))
				exit_at = i;
		if (exit_at == 0) {
			problems.push_back(name + " had not exited before the exec");
			return;
		}
		for (size_t i = exit_at + 1; i < t.exec_start; i++)
			if (events[i].pid == tid &&
			    !(events[i].resumed && starts_with(events[i].call, "exit(")))
				problems.push_back(name + " ran on after its exit: " + events[i].call);
		return;
	}

	// Its last call of the old image: the start of a wait, or its end if
	// that came before the exec's: "= ?" when the exec cut it short. A
	// spinner's last call is read whole, finished. strace writes the start
	// of the exec before it holds it, so a wait may start after that line
	// and still be one.
	const strace_event *last = nullptr;
	for (size_t i = 0; i < t.exec_end; i++) {
		const strace_event &e = events[i];
		if (e.pid != tid || starts_with(e.call, "+++") ||
		    (tid == t.main_thread && e.resumed && is_exec_call(e.call)) ||
		    (state.how == thread_state::spinning && e.unfinished))
			continue;
		last = &e;
	}
	static const std::regex cut_short(R"(\) += \?$)");
	bool there = last != nullptr && std::regex_search(last->call, std::regex(state.last_call));
	if (state.how == thread_state::spinning)
		there = there && !last->unfinished;
	else
		there = there && (last->unfinished || std::regex_search(last->call, cut_short));
	if (!there)
		problems.push_back(name + " was not " + state.where + " at the exec: " +
		    (last != nullptr ? last->call : "no call"));

	if (state.how != thread_state::asleep)
		return;
	static const std::regex five_seconds(five_second_select);
	for (size_t i = 0; i < t.exec_end; i++) {
		const std::string &c = events[i].call;
		if (events[i].pid != tid)
			continue;
		if ((starts_with(c, "pselect6(") || starts_with(c, "select(")) &&
		    !std::regex_search(c, five_seconds))
			problems.push_back(name + " slept other than for 5 seconds: " + c);
		if (starts_with(c, "nanosleep(") || starts_with(c, "clock_nanosleep("))
			problems.push_back(name + " slept other than in select: " + c);
	}
}

// Which threads made an exec, against the shape's. Returns false where the
// rest of the trace cannot be read against the shape.
bool expect_execers(const exec_shape &shape, const exec_trace &t,
    std::vector<std::string> &problems)
{
	const std::vector<strace_event> &events = t.events;
	const long by = events[t.exec_start].pid;
	switch (shape.who_execs) {
	case main_thread_execs:
		for (size_t i = t.exec_start; i < events.size(); i++)
			if (is_exec_call(events[i].call) && events[i].pid != t.main_thread) {
				problems.push_back(who(t, events[i].pid) +
				    " made the exec, not the main thread");
				return false;
			}
		return true;
	case worker_1_execs:
		if (by == t.main_thread)
			problems.push_back("the main thread made the exec, not worker 1");
		else if (by != t.workers[1])
			problems.push_back(who(t, by) + " made the exec, not worker 1 (" +
			    std::to_string(t.workers[1]) + ")");
		return true;
	case each_worker_execs:
		break;
	}

	// One exec from each worker.
	std::vector<long> execers;
	for (size_t i = t.exec_start; i < events.size(); i++) {
		if (!is_exec_call(events[i].call) || events[i].resumed)
			continue;
		execers.push_back(events[i].pid);
		if (events[i].pid == t.main_thread)
			problems.push_back("the main thread made an exec");
	}
	std::sort(execers.begin(), execers.end());
	std::vector<long> expected = t.workers;
	std::sort(expected.begin(), expected.end());
	if (execers != expected) {
		std::string seen, each;
		for (long tid : execers)
			seen += " " + std::to_string(tid);
		for (long tid : t.workers)
			each += (each.empty() ? "" : " ") + std::to_string(tid);
		problems.push_back("expected one exec from each worker (" + each +
		    "), saw execs from:" + seen);
		return false;
	}
	if (t.ran != t.workers[0] && t.ran != t.workers[1]) {
		problems.push_back("the exec that ran was " + who(t, t.ran) + "'s, not a worker's");
		return false;
	}
	// Exactly one exec completes: the loser's never returns, in any form.
	const long loser = t.ran == t.workers[0] ? t.workers[1] : t.workers[0];
	static const std::regex no_return(R"(= \?$)");
	for (const strace_event &e : events)
		if (e.pid == loser && is_exec_call(e.call) && !e.unfinished &&
		    !std::regex_search(e.call, no_return))
			problems.push_back("the losing exec, " + who(t, loser) + "'s (" +
			    std::to_string(loser) + "), returned: " + e.call);
	return true;
}

// What the trace of a run of that shape says is wrong with the run, into
// problems; t is filled in as far as the trace could be read.
void read_exec_trace(const exec_shape &shape, exec_trace &t, std::vector<std::string> &problems)
{
	const std::vector<strace_event> &events = t.events;
	static const std::regex failed_exec(R"(= -1 E[A-Z]+ )");

	// The first exec after the one that started the launcher, past any
	// that must fail first.
	for (size_t i = 1; i < events.size() && t.exec_start == 0; i++) {
		const strace_event &e = events[i];
		if (!is_exec_call(e.call) || e.resumed)
			continue;
		if (!shape.failing_first.empty() &&
		    std::regex_search(whole_call(events, i).call, failed_exec))
			t.failed.push_back(i);
		else
			t.exec_start = i;
	}

	// The exec ends as the main thread: its own exec, or another thread's,
	// once strace says that it superseded the main thread.
	static const std::regex superseded(R"(^\+\+\+ superseded by execve in pid (\d+) \+\+\+$)");
	std::smatch m;
	long superseded_by = 0;
	for (size_t i = t.exec_start; t.exec_start != 0 && i < events.size() && t.exec_end == 0;
	     i++) {
		const strace_event &e = events[i];
		if (e.pid != t.main_thread)
			continue;
		if (std::regex_match(e.call, m, superseded))
			superseded_by = std::stol(m[1]);
		else if (is_exec_call(e.call) && !e.unfinished && (i == t.exec_start || e.resumed))
			t.exec_end = i;
	}

	// A worker may start, and make its exec, before strace has written the
	// end of the clone that made it: count the clones that end before the
	// exec does.
	t.workers = threads_started_by(events, t.main_thread,
	    t.exec_end != 0 ? t.exec_end : events.size());
	const size_t workers = shape.at_exec.size() - 1;
	if (t.workers.size() != workers) {
		problems.push_back("expected " + std::to_string(workers) +
		    " worker threads before execve, saw " + std::to_string(t.workers.size()));
		return;
	}
	if (!shape.failing_first.empty()) {
		read_failed_execs(shape, t,
		    shape.who_execs == main_thread_execs ? t.main_thread : t.workers[1], problems);
		if (t.failed.size() != shape.failing_first.size())
			return;
	}
	if (t.exec_start == 0) {
		problems.push_back("the launcher never re-executed itself");
		return;
	}
	const long by = events[t.exec_start].pid;
	t.ran = superseded_by != 0 ? superseded_by : by;
	if (by != t.main_thread && superseded_by == 0)
		problems.push_back("strace never saw an exec supersede the main thread");
	for (size_t i = t.exec_start; shape.arguments != nullptr && i < events.size(); i++)
		if (is_exec_call(events[i].call) && !events[i].resumed)
			shape.arguments(t, events[i], problems);
	if (!expect_execers(shape, t, problems))
		return;
	if (t.exec_end == 0) {
		problems.push_back("the exec never ended as the main thread");
		return;
	}
	if (!std::regex_search(events[t.exec_end].call, std::regex(R"(= 0( \(DELAYED\))?$)")))
		problems.push_back("the re-execution failed: " + events[t.exec_end].call);

	for (size_t s = 0; s < shape.at_exec.size(); s++)
		expect_state_at_exec(t, s == 0 ? t.main_thread : t.workers[s - 1], shape.at_exec[s],
		    problems);
	// The exec ends the workers before its own end is written, so only an
	// exit of the worker's own is an end before the exec.
	for (long w : t.workers)
		for (size_t i = 0; i < t.exec_end; i++)
			if (events[i].pid == w &&
			    (starts_with(events[i].call, "exit(") ||
			    (i < t.exec_start && starts_with(events[i].call, "+++"))))
				problems.push_back(who(t, w) + " ended before execve: " + events[i].call);

	// No sleeper finished its sleep, and no thread of the old image but
	// the main thread's ID runs on in the new one: the thread whose exec
	// lost may be reaped after it.
	static const std::regex slept_out(R"(^p?select6?\(.*\) += 0$)");
	for (const strace_event &e : events)
		if (std::regex_search(e.call, slept_out))
			problems.push_back(who(t, e.pid) + " finished its sleep: " + e.call);
	// A process the launcher forked (a clone without CLONE_THREAD) that
	// makes no exec of its own is no thread of the old image, and runs on
	// by design: exec-timers-check's counter, exec-robust-check's waiter.
	// One that makes an exec is a new image run elsewhere, and still judged.
	std::vector<long> children = processes_forked(events);
	for (const strace_event &e : events)
		if (starts_with(e.call, "execve"))
			children.erase(std::remove(children.begin(), children.end(), e.pid),
			    children.end());
	for (size_t i = t.exec_end + 1; i < events.size(); i++) {
		const strace_event &e = events[i];
		if (e.pid == t.main_thread ||
		    (shape.who_execs == each_worker_execs && starts_with(e.call, "+++")) ||
		    std::find(children.begin(), children.end(), e.pid) != children.end())
			continue;
		if (shape.starts_children && is_child_of(t, e.pid))
			continue;
		problems.push_back(who(t, e.pid) + " (" + std::to_string(e.pid) +
		    ") ran on after the exec: " + e.call);
	}
	expect_new_image_ids(events, t.main_thread, t.exec_end, problems);
}

// Everything wrong with the run that the trace records; empty when the
// launcher made the situation of that shape. program is the check that the
// launcher must re-execute.
std::vector<std::string> exec_trace_problems(const exec_shape &shape,
    const std::vector<strace_event> &events, const std::string &program)
{
	if (events.empty())
		return { "the trace is empty" };
	std::vector<std::string> problems;
	exec_trace t{ events, program, events[0].pid };
	read_exec_trace(shape, t, problems);
	if (t.exec_start != 0 && shape.more != nullptr)
		shape.more(t, problems);
	return problems;
}

// exec-tid-check's exec runs the program itself, with its argv[0] and the
// launcher's thread ID as the one argument: by path, or through a
// descriptor, which strace -y shows the file behind.
void runs_itself_with_launcher_id(const exec_trace &t, const strace_event &exec,
    std::vector<std::string> &problems)
{
	char real[PATH_MAX];
	std::string file = realpath(t.program.c_str(), real) != nullptr ? real : t.program;
	const std::string args =
	    "[\"" + t.program + "\", \"" + std::to_string(t.main_thread) + "\"], ";
	const std::string by_path = "execve(\"" + t.program + "\", " + args;
	const std::regex by_descriptor("^execveat\\(\\d+<" + regex_quoted(file) + ">, \"\", " +
	    regex_quoted(args));
	if (!starts_with(exec.call, by_path.c_str()) && !std::regex_search(exec.call, by_descriptor))
		problems.push_back("expected the re-execution to be " + by_path + "... or execveat of " +
		    file + " with " + args + "but it was " + exec.call);
}

// exec-race-check's execs each name the main thread, the thread making it
// and the other worker.
void names_main_itself_and_rival(const exec_trace &t, const strace_event &exec,
    std::vector<std::string> &problems)
{
	if (exec.pid == t.main_thread || t.workers.size() != 2)
		return;
	const long rival = exec.pid == t.workers[0] ? t.workers[1] : t.workers[0];
	const std::string args = ", \"" + std::to_string(t.main_thread) + "\", \"" +
	    std::to_string(exec.pid) + "\", \"" + std::to_string(rival) + "\"]";
	if (exec.call.find(args) == std::string::npos)
		problems.push_back(who(t, exec.pid) + "'s exec does not name the main thread, "
		    "itself and its rival: " + exec.call);
}

// exec-zombie-leader-check's worker 1 read the main thread's task state
// after the main thread's exit and before the exec. (Its join waits on the
// main thread's ID word only when the main thread has not ended yet, so the
// trace need not show that wait.)
void reads_exited_main_state(const exec_trace &t, std::vector<std::string> &problems)
{
	if (t.workers.size() != 2)
		return;
	size_t main_exit = 0;
	for (size_t i = 0; i < t.exec_start && main_exit == 0; i++)
		if (t.events[i].pid == t.main_thread && starts_with(t.events[i].call, "exit("))
			main_exit = i;
	if (main_exit == 0)
		return;
	const std::string main_state = "/proc/self/task/" + std::to_string(t.main_thread) + "/stat";
	bool state_read = false;
	for (size_t i = main_exit + 1; i < t.exec_start; i++)
		state_read |= t.events[i].pid == t.workers[1] &&
		    t.events[i].call.find(main_state) != std::string::npos;
	if (!state_read)
		problems.push_back("worker 1 did not read the main thread's task state after its exit");
}

// exec-signals-check: the signal state each thread set up and found before
// the exec, and what the new image found: the trace shows the situation
// happens, the launcher's own proofs aside.
void signal_state_problems(const exec_trace &t, std::vector<std::string> &problems)
{
	const std::vector<strace_event> &events = t.events;
	const long main_thread = t.main_thread;
	const std::string main_id = std::to_string(main_thread);
	const size_t exec_start = t.exec_start;
	const long by = events[exec_start].pid;
	const std::string by_id = std::to_string(by);

	// The last call matching pattern that tid made in [from, to).
	auto last_of = [&](long tid, const std::string &pattern, size_t from,
	    size_t to) -> const strace_event * {
		const strace_event *last = nullptr;
		std::regex re(pattern);
		for (size_t i = from; i < to && i < events.size(); i++)
			if (events[i].pid == tid && std::regex_search(events[i].call, re))
				last = &events[i];
		return last;
	};
	size_t first_clone = 0;
	for (size_t i = 0; i < events.size() && first_clone == 0; i++)
		if (events[i].pid == main_thread && starts_with(events[i].call, "clone"))
			first_clone = i;

	// The main thread, before any worker: SIGTERM caught, SIGPIPE
	// ignored, SIGURG blocked, sent to the process and pending.
	if (last_of(main_thread, R"(^rt_sigaction\(SIGTERM, \{sa_handler=0x[0-9a-f]+,.* = 0$)", 0,
	    first_clone) == nullptr)
		problems.push_back("no SIGTERM handler was installed before the workers started");
	if (last_of(main_thread, R"(^rt_sigaction\(SIGPIPE, \{sa_handler=SIG_IGN,.* = 0$)", 0,
	    first_clone) == nullptr)
		problems.push_back("SIGPIPE was not ignored before the workers started");
	if (last_of(main_thread, R"(^rt_sigprocmask\(SIG_BLOCK, \[URG\], .* = 0$)", 0,
	    first_clone) == nullptr)
		problems.push_back("the main thread did not block SIGURG before the workers started");
	if (last_of(main_thread, "^kill\\(" + main_id + ", SIGURG\\) += 0$", 0, first_clone) == nullptr)
		problems.push_back("SIGURG was not sent to the process before the workers started");

	// Worker 0: a real-time signal sent to itself alone, pending beside
	// the process's SIGURG, before its sleep.
	static const std::regex to_itself(R"(^tgkill\((\d+), (\d+), (SIGRT\w+)\) += 0$)");
	std::smatch m;
	long holder = 0;
	std::string held;
	for (size_t i = 0; i < exec_start; i++)
		if (std::regex_match(events[i].call, m, to_itself) && m[1] == main_id &&
		    std::to_string(events[i].pid) == m[2].str() && events[i].pid != by) {
			holder = events[i].pid;
			held = m[3].str().substr(3);
		}
	if (holder == 0)
		problems.push_back("no other thread sent itself a real-time signal before the exec");
	else if (last_of(holder, R"(^rt_sigpending\(\[URG )" + held + R"(\], \d+\) += 0$)", 0,
	    exec_start) == nullptr)
		problems.push_back("worker 0 never found SIGURG and its " + held + " pending");

	// Worker 1, last before its exec: SIGWINCH sent to itself, an
	// alternate stack, SIGURG and SIGWINCH blocked and pending, and not
	// worker 0's signal.
	if (last_of(by, "^tgkill\\(" + main_id + ", " + by_id + ", SIGWINCH\\) += 0$", 0,
	    exec_start) == nullptr)
		problems.push_back("worker 1 did not send itself SIGWINCH before the exec");
	if (last_of(by, R"(^sigaltstack\(\{ss_sp=0x[0-9a-f]+, ss_flags=0, ss_size=\d+\}, NULL\) += 0$)",
	    0, exec_start) == nullptr)
		problems.push_back("worker 1 set up no alternate signal stack before the exec");
	// Its last change of mask, or read of it, before the exec.
	const strace_event *mask = last_of(by, R"(^rt_sigprocmask\()", 0, exec_start);
	if (mask == nullptr || !std::regex_search(mask->call,
	    std::regex(R"(NULL, \[URG( VTALRM)? WINCH\], \d+\) += 0$)")))
		problems.push_back(std::string("worker 1's mask before the exec was not SIGURG and "
		    "SIGWINCH: ") + (mask != nullptr ? mask->call : "never read"));
	const strace_event *pending = last_of(by, R"(^rt_sigpending\()", 0, exec_start);
	if (pending == nullptr || !std::regex_search(pending->call,
	    std::regex(R"(^rt_sigpending\(\[URG WINCH\], \d+\) += 0$)")))
		problems.push_back(std::string("worker 1 did not find exactly SIGURG and SIGWINCH "
		    "pending before the exec: ") + (pending != nullptr ? pending->call : "never read"));

	// The new image, as the main thread: the two still pending.
	if (last_of(main_thread, R"(^rt_sigpending\(\[URG WINCH\], \d+\) += 0$)", exec_start + 1,
	    events.size()) == nullptr)
		problems.push_back("the new image did not find SIGURG and SIGWINCH pending");
}

// exec-timers-check: before any worker, the main thread forks the counting
// process, whose timer is on the main thread's process CPU clock, and arms
// its POSIX timer (SIGUSR1) and its interval timer (SIGALRM), each every
// 10 ms; worker 1 finds the POSIX timer armed and the counter answering
// before its exec; and the new image, before it creates any timer of its
// own, finds the old timer's ID gone and asks the counter again.
void timer_state_problems(const exec_trace &t, std::vector<std::string> &problems)
{
	const std::vector<strace_event> &events = t.events;
	const long main_thread = t.main_thread;
	const size_t exec_start = t.exec_start;
	const long by = events[exec_start].pid;
	const std::vector<long> children = processes_forked(events);
	auto first_of = [&](long pid, const std::string &pattern, size_t from,
	    size_t to) -> const strace_event * {
		std::regex re(pattern);
		for (size_t i = from; i < to && i < events.size(); i++)
			if (events[i].pid == pid && std::regex_search(events[i].call, re))
				return &events[i];
		return nullptr;
	};
	size_t first_thread = 0;
	for (size_t i = 0; i < events.size() && first_thread == 0; i++)
		if (events[i].pid == main_thread &&
		    std::regex_search(events[i].call, std::regex("^clone3?\\(.*CLONE_THREAD")))
			first_thread = i;

	if (children.size() != 1) {
		problems.push_back("expected one counting process forked, saw " +
		    std::to_string(children.size()));
		return;
	}
	const long counter = children[0];
	std::smatch m;
	const strace_event *cpu = first_of(counter, R"(^timer_create\()", 0, exec_start);
	// The clock of process P's CPU time, as the kernel numbers it:
	// (~P << 3) | 2, which strace writes as a number.
	if (cpu == nullptr || !std::regex_search(cpu->call, m,
	    std::regex(R"(^timer_create\(0x([0-9a-f]+) .*SIGEV_SIGNAL\}, \[\d+\]\) += 0$)")) ||
	    static_cast<long>(~(static_cast<int32_t>(std::stoul(m[1], nullptr, 16)) >> 3)) !=
	    main_thread)
		problems.push_back(std::string("the counting process armed no timer on the "
		    "launcher's CPU clock before the exec: ") + (cpu != nullptr ? cpu->call : "none"));
	const strace_event *posix = first_of(main_thread, R"(^timer_create\()", 0, first_thread);
	if (posix == nullptr || !std::regex_search(posix->call, m, std::regex(
	    R"(^timer_create\(CLOCK_MONOTONIC, \{sigev_signo=SIGUSR1, sigev_notify=SIGEV_SIGNAL\}, \[(\d+)\]\) += 0$)"))) {
		problems.push_back(std::string("the main thread created no POSIX timer for "
		    "SIGUSR1 before the workers started: ") + (posix != nullptr ? posix->call : "none"));
		return;
	}
	const std::string id = m[1];
	const std::string every = R"(\{it_interval=\{tv_sec=0, tv_nsec=10000000\}, it_value=\{tv_sec=0, tv_nsec=10000000\}\})";
	if (first_of(main_thread, "^timer_settime\\(" + id + ", 0, " + every + ", NULL\\) += 0$", 0,
	    first_thread) == nullptr)
		problems.push_back("the main thread did not arm timer " + id + " every 10 ms before "
		    "the workers started");
	if (first_of(main_thread, R"(^setitimer\(ITIMER_REAL, \{it_interval=\{tv_sec=0, tv_usec=10000\}, .*\) += 0$)",
	    0, first_thread) == nullptr)
		problems.push_back("the main thread did not arm its interval timer every 10 ms before "
		    "the workers started");
	if (first_of(by, "^timer_gettime\\(" + id + ", .* = 0$", 0, exec_start) == nullptr)
		problems.push_back("worker 1 did not find timer " + id + " before its exec");
	if (first_of(by, R"(^sendto\(\d+, "c", 1, )", 0, exec_start) == nullptr)
		problems.push_back("worker 1 never asked the counting process before its exec");
	// The new image, as the main thread: the old ID gone before any
	// timer_create of its own, and the counter asked again.
	const strace_event *gone = first_of(main_thread, "^timer_(gettime\\(" + id + ",|create)",
	    t.exec_end + 1, events.size());
	if (gone == nullptr || !std::regex_search(gone->call, std::regex(" = -1 EINVAL ")))
		problems.push_back(std::string("the new image did not find timer ") + id +
		    " gone before it created any: " + (gone != nullptr ? gone->call : "never looked"));
	if (first_of(main_thread, R"(^sendto\(\d+, "c", 1, )", t.exec_end + 1, events.size()) ==
	    nullptr)
		problems.push_back("the new image never asked the counting process");
	if (first_of(counter, R"(^sendto\()", t.exec_end + 1, events.size()) == nullptr)
		problems.push_back("the counting process never answered the new image");
}

// exec-ptrace-check under strace -f: strace holds the child before the
// check can, so the check's seize is refused, with every option it asks
// for, and the child ends before it starts a thread or execs.
std::vector<std::string> ptrace_skip_trace_problems(const std::vector<strace_event> &lines,
    const std::string &)
{
	std::vector<std::string> problems;
	int seizes = 0, execs = 0;
	for (const strace_event &l : lines) {
		if (l.call.rfind("ptrace(PTRACE_SEIZE, ", 0) == 0) {
			seizes++;
			for (const char *option : { "PTRACE_O_TRACECLONE", "PTRACE_O_TRACEEXEC",
				 "PTRACE_O_EXITKILL" })
				if (l.call.find(option) == std::string::npos)
					problems.push_back(std::string("PTRACE_SEIZE without ") +
					    option + ": " + l.call);
			if (l.call.find(" = -1 EPERM ") == std::string::npos)
				problems.push_back("PTRACE_SEIZE not refused with EPERM: " + l.call);
		}
		if ((l.call.rfind("clone(", 0) == 0 || l.call.rfind("clone3(", 0) == 0) &&
		    l.call.find("CLONE_THREAD") != std::string::npos)
			problems.push_back("a thread started though the seize was refused: " + l.call);
		if (is_exec_call(l.call))
			execs++;
	}
	if (seizes != 1)
		problems.push_back("expected one PTRACE_SEIZE, saw " + std::to_string(seizes));
	if (execs != 1)
		problems.push_back("expected strace's exec of the check alone, saw " +
		    std::to_string(execs) + " execs");
	return problems;
}

// strace's -e option for the calls that every exec shape's reader reads,
// and more.
std::vector<std::string> tracing(const std::string &more = "")
{
	return { "-e",
		"trace=clone,clone3,execve,execveat,pselect6,select,nanosleep,clock_nanosleep,"
		"gettid,getpid,exit,exit_group" + more };
}

// exec-identity-check makes two rounds, each of exec-nonleader-check's
// shape: the new image of the first starts a sleeper and an exec'ing
// thread of its own and makes the second exec while it and the sleeper
// sleep. Each round is read on its own, the first up to the new image's
// first clone, the second from the first's exec on; and in each, the thread
// that sets up no_new_privs and the filter is the round's: the main thread
// in the first, the exec'ing thread in the second.
const exec_shape identity_round = { worker_1_execs, { asleep, asleep, execs } };

std::vector<std::string> identity_round_problems(const std::vector<strace_event> &events,
    const std::string &program)
{
	const exec_shape &shape = identity_round;
	std::vector<std::string> problems, unused;
	if (events.empty())
		return { "the trace is empty" };
	exec_trace whole{ events, program, events[0].pid };
	read_exec_trace(shape, whole, unused);
	if (whole.exec_end == 0)
		return exec_trace_problems(shape, events, program);
	size_t split = whole.exec_end + 1;
	while (split < events.size() &&
	    !(events[split].pid == whole.main_thread && starts_with(events[split].call, "clone")))
		split++;
	const std::vector<strace_event> first(events.begin(), events.begin() + split);
	const std::vector<strace_event> second(events.begin() + whole.exec_end, events.end());
	const std::vector<strace_event> *rounds[2] = { &first, &second };
	static const std::regex filter_set(R"(^seccomp\(SECCOMP_SET_MODE_FILTER, 0, .* = 0$)");
	for (int r = 0; r < 2; r++) {
		const std::string name = r == 0 ? "first round: " : "second round: ";
		for (const std::string &p : exec_trace_problems(shape, *rounds[r], program))
			problems.push_back(name + p);
		exec_trace t{ *rounds[r], program, whole.main_thread };
		read_exec_trace(shape, t, unused);
		if (t.exec_start == 0 || t.workers.size() != 2)
			continue;
		const long setter = r == 0 ? t.main_thread : t.workers[1];
		long filtered = 0;
		for (size_t i = 0; i < t.exec_start; i++)
			if (std::regex_search((*rounds[r])[i].call, filter_set)) {
				if ((*rounds[r])[i].pid != setter || filtered != 0)
					problems.push_back(name + who(t, (*rounds[r])[i].pid) +
					    " installed a filter: " + (*rounds[r])[i].call);
				filtered = (*rounds[r])[i].pid;
			}
		if (filtered == 0)
			problems.push_back(name + who(t, setter) + " installed no filter before the exec");
	}
	return problems;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// How each check's launcher is traced and its trace read: strace's options
// before the program, and the shape of the run it must show.
struct trace_reader {
	const char *check;
	std::vector<std::string> options;
	exec_shape shape;
	// For a trace of no exec shape, or of several rounds of the shape
	// above: what it says is wrong with the run.
	std::vector<std::string> (*unshaped)(const std::vector<strace_event> &lines,
	    const std::string &program) = nullptr;
};

// Where exec-blocked-check's six workers are when its main thread execs:
// each inside its own call, with its 5-second bound, or spinning after its
// check-in's open of its own /proc stat entry (by its numbers, from the
// /proc directory), its unlock or its check-in's count and wake of the
// thread that awaits it (FUTEX_WAKE_OP on the count).
const thread_state in_futex = { thread_state::waiting, "in its futex",
	R"(^futex\(0x[0-9a-f]+, FUTEX_WAIT_PRIVATE, 0, \{tv_sec=5, tv_nsec=0\})" };
const thread_state in_read = { thread_state::waiting, "in its read", R"(^read\(\d+, )" };
const thread_state in_nanosleep = { thread_state::waiting, "in its nanosleep",
	R"(^(clock_)?nanosleep\((CLOCK_REALTIME, 0, )?\{tv_sec=5, tv_nsec=0\})" };
const thread_state in_poll = { thread_state::waiting, "in its poll",
	R"(^p?poll\(\[\{fd=\d+, events=POLLIN\}\], 1, (5000|\{tv_sec=5, tv_nsec=0\}))" };
const thread_state in_sigsuspend = { thread_state::waiting, "in its sigsuspend",
	R"(^rt_sigsuspend\()" };
const thread_state spinning = { thread_state::spinning, "spinning in user space",
	R"(^(openat\(\d+, "\d+/task/\d+/stat", .*|futex\(0x[0-9a-f]+, FUTEX_WAKE_PRIVATE, 1\)|)"
	R"(futex\((0x[0-9a-f]+), FUTEX_WAKE_OP_PRIVATE, 0, 1, \2, FUTEX_OP_ADD<<28\|0x1<<12\|FUTEX_OP_CMP_GE<<24\|0\)) += \d+$)" };

// exec-children-check: worker 0 starts two children before its sleep,
// worker 1 two more before its exec; the second of worker 0's gets SIGUSR1,
// its death signal, only once the exec has begun, the second of worker 1's
// never gets SIGUSR2; the new image waits for each, and each ends with its
// own status, 20 to 23 in the order they started.
void children_problems(const exec_trace &t, std::vector<std::string> &problems)
{
	const std::vector<std::pair<long, long>> started = children_started(t.events, t.exec_start);
	if (started.size() != 4 || t.workers.size() != 2) {
		problems.push_back("expected 4 children started before the exec, saw " +
		    std::to_string(started.size()));
		return;
	}
	for (size_t k = 0; k < 4; k++) {
		const long by = t.workers[k / 2], child = started[k].second;
		const std::string named = "child " + std::to_string(k) + " (" + std::to_string(child) + ")";
		if (started[k].first != by)
			problems.push_back(named + " was started by " + who(t, started[k].first) +
			    ", not " + who(t, by));
		bool death_signal = false, reaped = false, early_signal = false, ended = false;
		const std::regex reaped_by(R"(^wait4\()" + std::to_string(child) + R"(, .*\) += )" +
		    std::to_string(child) + "$");
		for (size_t i = 0; i < t.events.size(); i++) {
			const strace_event &e = t.events[i];
			if (e.pid == child && starts_with(e.call, k == 1 ? "--- SIGUSR1 " : "--- SIGUSR2 ")) {
				death_signal = true;
				early_signal |= i < t.exec_start;
			}
			if (e.pid == child && e.call == "+++ exited with " + std::to_string(20 + k) + " +++")
				ended = true;
			if (e.pid == t.main_thread && i > t.exec_end &&
			    std::regex_match(whole_call(t.events, i).call, reaped_by))
				reaped = true;
		}
		if (k == 1 && (!death_signal || early_signal))
			problems.push_back(named + " did not get SIGUSR1 at the exec");
		if (k == 3 && death_signal)
			problems.push_back(named + " got SIGUSR2");
		if (!ended)
			problems.push_back(named + " did not end with status " + std::to_string(20 + k));
		if (!reaped)
			problems.push_back(named + " was not reaped by the new image");
	}
}

const trace_reader trace_readers[] = {
	// -y shows the file behind the descriptor that the re-exec runs.
	{ "exec-tid-check", std::vector<std::string>{ "-y", "-s", "4096" } + tracing(),
	  { main_thread_execs, { execs, asleep, asleep }, {}, runs_itself_with_launcher_id } },
	{ "exec-nonleader-check", tracing(), { worker_1_execs, { asleep, asleep, execs } } },
	{ "exec-zombie-leader-check", tracing(",futex,open,openat"),
	  { worker_1_execs, { exited, asleep, execs }, {}, nullptr, reads_exited_main_state } },
	{ "exec-failed-check", tracing(",write"),
	  { worker_1_execs, { asleep, asleep, execs }, { "ENOENT", "EACCES", "ENOEXEC" } } },
	{ "exec-race-check", tracing(),
	  { each_worker_execs, { asleep, execs, execs }, {}, names_main_itself_and_rival } },
	{ "exec-signals-check",
	  tracing(",rt_sigaction,rt_sigprocmask,rt_sigpending,kill,tgkill,sigaltstack"),
	  { worker_1_execs, { asleep, asleep, execs }, {}, nullptr, signal_state_problems } },
	{ "exec-ptrace-check",
	  { "-e", "trace=clone,clone3,fork,vfork,execve,execveat,ptrace,exit,exit_group" },
	  {}, ptrace_skip_trace_problems },
	{ "exec-children-check", tracing(",wait4"),
	  { worker_1_execs, { asleep, asleep, execs }, {}, nullptr, children_problems, true } },
	{ "exec-blocked-check",
	  tracing(",futex,read,poll,ppoll,rt_sigsuspend,openat"),
	  { main_thread_execs,
	    { execs, in_futex, in_read, in_nanosleep, in_poll, in_sigsuspend, spinning } } },
	{ "exec-timers-check", tracing(",timer_create,timer_settime,timer_gettime,setitimer,sendto"),
	  { worker_1_execs, { asleep, asleep, execs }, {}, nullptr, timer_state_problems } },
	{ "exec-identity-check", tracing(",seccomp"), identity_round, identity_round_problems },
};

// Who makes the exec, as the check's declaration says.
execer declared_execer(const check &k)
{
	switch (k.declared->exec_by) {
	case exec_by_worker:
		return worker_1_execs;
	case exec_by_each_worker:
		return each_worker_execs;
	case exec_by_main_thread:
		break;
	}
	return main_thread_execs;
}

// A check's row, or for a check of the usual shape, which has none, its
// reader made from its declaration: the thread it declares makes the exec,
// and every other thread is asleep in its 5-second select then. A check of
// another shape fails its trace here until it has a row of its own.
const trace_reader *reader_of(const check &k)
{
	for (const trace_reader &r : trace_readers)
		if (std::string(k.name) == r.check)
			return &r;
	static std::vector<trace_reader> derived;
	for (const trace_reader &r : derived)
		if (std::string(k.name) == r.check)
			return &r;
	if (k.declared == nullptr || k.declared->threads <= 0)
		return nullptr;
	exec_shape shape;
	shape.who_execs = declared_execer(k);
	shape.at_exec.assign(k.declared->threads + 1, asleep);
	if (shape.who_execs == main_thread_execs)
		shape.at_exec.front() = execs;
	else if (shape.who_execs == worker_1_execs)
		shape.at_exec.back() = execs;
	else
		std::fill(shape.at_exec.begin() + 1, shape.at_exec.end(), execs);
	derived.reserve(check_count);
	derived.push_back({ k.name, tracing(), shape });
	return &derived.back();
}

std::vector<std::string> trace_problems(const trace_reader &reader,
    const std::vector<strace_event> &lines, const std::string &program)
{
	if (reader.unshaped != nullptr)
		return reader.unshaped(lines, program);
	return exec_trace_problems(reader.shape, lines, program);
}

std::string joined(const std::vector<std::string> &problems)
{
	std::string s;
	for (const std::string &p : problems)
		s += "  " + p + "\n";
	return s;
}

// Param is the check, or a row of a table against one check.
template <typename Param>
class TraceBase : public testing::TestWithParam<Param> {
protected:
	void SetUp() override
	{
		if (!have_tool("strace"))
			SKIP_OR_FAIL("strace is not installed: cannot trace the launcher");
		ASSERT_FALSE(dir.empty()) << "could not make a temporary directory";
		ASSERT_NE(reader_of(chk()), nullptr) << "no trace reader for " << chk().name;
	}

	const check &chk() const { return check_of(this->GetParam()); }

	// Runs argv under strace -f and returns what the trace says is wrong.
	std::vector<std::string> traced(const std::vector<std::string> &argv, child_result &r)
	{
		const trace_reader &reader = *reader_of(chk());
		std::string log = dir + "/trace";
		std::vector<std::string> strace = { "strace", "-f", "-o", log };
		strace.insert(strace.end(), reader.options.begin(), reader.options.end());
		strace.insert(strace.end(), { "-e", exec_calls_held });
		strace.insert(strace.end(), argv.begin(), argv.end());
		// A sanitized build's leak checker cannot run under ptrace.
		// The extra settings first: where a name comes twice, the
		// first is the one the program reads.
		std::vector<std::string> env = extra_env;
		env.push_back("ASAN_OPTIONS=detect_leaks=0");
		r = run_on_path(strace, env, 20000);
		std::vector<strace_event> lines = read_strace_log(log);
		trace_log.clear();
		for (const strace_event &l : lines)
			trace_log += std::to_string(l.pid) + " " + l.call + "\n";
		return trace_problems(reader, lines, program_path(chk()));
	}

	temp_dir tmp;
	const std::string &dir = tmp.path();
	std::string trace_log;
	// More of the traced program's environment (a preloaded shim).
	std::vector<std::string> extra_env;
};

class TraceTest : public TraceBase<const check *> {};

TEST_P(TraceTest, LauncherMakesTheSituationUnderTest)
{
	child_result r;
	std::vector<std::string> problems = traced({ program_path(chk()) }, r);
	if (chk().traces_child) {
		// strace -f holds the check's child before the check can
		// seize it (TracerTraceTest traces the tracer alone instead).
		EXPECT_TRUE(problems.empty()) << joined(problems) << "trace:\n" << trace_log;
		EXPECT_EQ(without_strace_lines(r.err),
		    ptrace_skip_line(chk(), "Operation not permitted"));
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(describe(r), "exit 4");
		return;
	}
	ASSERT_EQ(describe(r), "exit 0") << "could not run under strace:\n" << r.err;
	EXPECT_TRUE(problems.empty()) << joined(problems) << "trace:\n" << trace_log;
	EXPECT_EQ(r.out, chk().progress);
	// strace's own complaints about its bookkeeping (two threads' stops
	// at once under load) are not the check's: its one line is.
	const std::string err = without_strace_lines(r.err);
	ASSERT_TRUE(!err.empty() && err.find('\n') == err.size() - 1) << r.err;
	EXPECT_NE(ok_verdict_pid(chk(), err.substr(0, err.size() - 1)), "") << r.err;
}

INSTANTIATE_TEST_SUITE_P(Checks, TraceTest, testing::ValuesIn(every_check()), check_test_name);

// A reader of a row of its own must still hold the check to what its
// declaration says: the thread that makes the exec and how many threads
// there are, so that a row cannot hide a declaration gone wrong.
class TraceReaderTest : public testing::TestWithParam<const check *> {};

TEST_P(TraceReaderTest, AgreesWithTheDeclaration)
{
	const check &k = *GetParam();
	const trace_reader *reader = reader_of(k);
	ASSERT_NE(reader, nullptr) << "no trace reader for " << k.name;
	// A trace of no exec shape is that of a tracer, which strace keeps
	// from tracing its child.
	if (reader->unshaped != nullptr && reader->shape.at_exec.empty()) {
		EXPECT_TRUE(k.traces_child) << k.name << " has a reader of no exec shape";
		return;
	}
	EXPECT_EQ(reader->shape.who_execs, declared_execer(k));
	EXPECT_EQ(reader->shape.at_exec.size(), static_cast<size_t>(k.declared->threads) + 1);
}

INSTANTIATE_TEST_SUITE_P(Checks, TraceReaderTest, testing::ValuesIn(every_check()),
    check_test_name);

// Traces that strace once wrote on a loaded machine, kept in tests/traces/:
// the reader must take each as the run it was, a correct one. Here the main
// thread's exit was cut short by worker 1's next call, so that strace wrote
// it on two lines ("exit(0 <unfinished ...>", then "<... exit resumed>) =
// ?"), which the reader once took for the main thread running on after its
// exit.
TEST(RecordedTraceTest, ZombieLeaderExitCutShortIsOneExit)
{
	std::vector<strace_event> events =
	    read_strace_log(TRACES_DIR "/zombie-leader-exit-cut-short.strace");
	ASSERT_FALSE(events.empty()) << "could not read the recorded trace";
	EXPECT_EQ(joined(trace_problems(*reader_of(check_named("exec-zombie-leader-check")), events,
	    "/build/exec-zombie-leader-check")), "");
}

// exec-signals-check's trace must show a signal state that goes wrong at
// the exec, made by its shim (tests/fixtures/exec_signals_fault.c), which
// the real launcher's trace alone could not show it catches. The verifier
// says FAIL there too.
struct signals_trace_case {
	const char *name;
	const char *faults;  // EXEC_SIGNALS_FAULT
	const char *problem; // what the trace must report
};

class SignalsTraceCatchesFaultTest : public TraceBase<check_row<signals_trace_case>> {};

TEST_P(SignalsTraceCatchesFaultTest, ReportsWhatIsWrong)
{
	const signals_trace_case &c = GetParam().c;
	if (!is_dynamic_program(program_path(chk())))
		SKIP_OR_FAIL(program_path(chk()) + " is not dynamically linked: LD_PRELOAD cannot reach it");
	extra_env = { std::string("LD_PRELOAD=") + EXEC_SIGNALS_FAULT_LIB,
		std::string("EXEC_SIGNALS_FAULT=") + c.faults,
		"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0" };
	child_result r;
	std::vector<std::string> problems = traced({ program_path(chk()) }, r);
	EXPECT_EQ(describe(r), "exit 1") << r.err;
	EXPECT_NE(joined(problems).find(c.problem), std::string::npos)
	    << "expected a problem containing \"" << c.problem << "\", got:\n"
	    << joined(problems) << "trace:\n" << trace_log;
}

const signals_trace_case signals_trace_cases[] = {
	{ "PendingCleared", "clear-pending", "the new image did not find SIGURG and SIGWINCH pending" },
	{ "FullMaskHandedOn", "full-mask", "worker 1's mask before the exec was not SIGURG and SIGWINCH" },
};

INSTANTIATE_TEST_SUITE_P(Faults, SignalsTraceCatchesFaultTest,
    testing::ValuesIn(for_check_named("exec-signals-check", signals_trace_cases)),
    row_name<signals_trace_case>);

// exec-ptrace-check's tracer, traced alone (strace without -f, so that the
// child is the check's to seize): the trace of its own calls shows the
// situation it judges. It seized its child with the three options, was told
// of two threads, saw the exec stop on the child's ID with worker 1's ID as
// the message, collected worker 0's end by then, never worker 1's, and
// collected the child's one exit last.
TEST(TracerTraceTest, TracerSeesTheTracedExec)
{
	if (!have_tool("strace"))
		SKIP_OR_FAIL("strace is not installed: cannot trace the tracer");
	temp_dir tmp;
	ASSERT_FALSE(tmp.path().empty());
	std::string log = tmp.path() + "/trace";
	child_result r = run_on_path({ "strace", "-o", log, "-e",
	    "trace=clone,clone3,fork,vfork,ptrace,wait4",
	    program_path(check_named("exec-ptrace-check")) },
	    { "ASAN_OPTIONS=detect_leaks=0" }, 20000);
	ASSERT_EQ(describe(r), "exit 0") << r.err;

	std::ifstream in(log);
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		if (line.rfind("---", 0) != 0 && line.rfind("+++", 0) != 0)
			lines.push_back(line);
	std::string trace;
	for (const std::string &l : lines)
		trace += l + "\n";

	std::smatch m;
	std::string child, worker0, worker1;
	size_t exec_at = std::string::npos, worker0_end_at = std::string::npos;
	int child_exits = 0, messages = 0;
	for (size_t i = 0; i < lines.size(); i++) {
		const std::string &l = lines[i];
		if (child.empty() && std::regex_match(l, m, std::regex(R"(clone\(.*\) += (\d+))")) &&
		    l.find("CLONE_THREAD") == std::string::npos)
			child = m[1];
		if (std::regex_match(l, m, std::regex(R"(ptrace\(PTRACE_SEIZE, (\d+), NULL, (.*)\) += 0)"))) {
			EXPECT_EQ(m[1].str(), child) << trace;
			for (const char *option : { "PTRACE_O_TRACECLONE", "PTRACE_O_TRACEEXEC",
				 "PTRACE_O_EXITKILL" })
				EXPECT_NE(m[2].str().find(option), std::string::npos) << l;
		}
		if (std::regex_match(l, m, std::regex(R"(ptrace\(PTRACE_GETEVENTMSG, (\d+), NULL, \[(\d+)\]\) += 0)"))) {
			messages++;
			if (messages == 1)
				worker0 = m[2];
			else if (messages == 2)
				worker1 = m[2];
			else if (exec_at != std::string::npos && messages == 3) {
				EXPECT_EQ(m[1].str(), child) << "the exec stop's message on another ID:\n" << trace;
				EXPECT_EQ(m[2].str(), worker1) << "the former ID is not worker 1's:\n" << trace;
			}
		}
		if (l.find("PTRACE_EVENT_EXEC<<16") != std::string::npos &&
		    std::regex_match(l, m, std::regex(R"(wait4\(-1, .*\) += (\d+))"))) {
			EXPECT_EQ(m[1].str(), child) << "the exec stop on another ID:\n" << trace;
			EXPECT_EQ(exec_at, std::string::npos) << "two exec stops:\n" << trace;
			exec_at = i;
		}
		if (l.find("WIFEXITED(s) && WEXITSTATUS(s) == 0") != std::string::npos &&
		    std::regex_match(l, m, std::regex(R"(wait4\(.*\) += (\d+))"))) {
			if (m[1].str() == worker0)
				worker0_end_at = i;
			EXPECT_NE(m[1].str(), worker1) << "worker 1 ended:\n" << trace;
			if (m[1].str() == child) {
				child_exits++;
				EXPECT_NE(exec_at, std::string::npos) << "the child ended before its exec:\n" << trace;
			}
		}
	}
	ASSERT_FALSE(child.empty()) << "no fork of the child:\n" << trace;
	EXPECT_EQ(messages, 3) << "expected two clone messages and the exec's:\n" << trace;
	ASSERT_NE(exec_at, std::string::npos) << "no exec stop:\n" << trace;
	// Reported before the exec stop, or collected at it.
	ASSERT_NE(worker0_end_at, std::string::npos) << "worker 0's end never collected:\n" << trace;
	EXPECT_TRUE(worker0_end_at < exec_at ||
	    lines[worker0_end_at].find("wait4(" + worker0 + ",") == 0) << trace;
	EXPECT_EQ(child_exits, 1) << trace;
	ASSERT_FALSE(lines.empty());
	EXPECT_NE(lines.back().find("= -1 ECHILD"), std::string::npos) << trace;
	EXPECT_EQ(r.out, "Creating thread 0\nCreating thread 1\n");
	EXPECT_NE(ok_verdict_pid(check_named("exec-ptrace-check"), r.err.substr(0, r.err.size() - 1)), "")
	    << r.err;
}

struct mutant_case {
	const char *name;
	const char *program;
	const char *problem; // what the trace must report
};

class TraceCatchesMutantTest : public TraceBase<check_row<mutant_case>> {};

// Launchers that get the situation wrong, though the verifier they start
// may say OK, must not pass the trace check, or it proves nothing about the
// real one.
TEST_P(TraceCatchesMutantTest, ReportsWhatIsWrong)
{
	const mutant_case &c = GetParam().c;
	child_result r;
	std::vector<std::string> problems = traced({ c.program, program_path(chk()) }, r);
	ASSERT_EQ(describe(r), "exit 0") << "could not run the mutant under strace:\n" << r.err;
	EXPECT_NE(joined(problems).find(c.problem), std::string::npos)
	    << "expected a problem containing \"" << c.problem << "\", got:\n"
	    << joined(problems) << "trace:\n" << trace_log;
}

// Each check's mutants (tests/fixtures/mutant_launcher.c,
// tests/fixtures/nonleader_mutant.c) start the real verifier.
const mutant_case tid_mutant_cases[] = {
	{ "NoWorkers", MUTANT_NO_WORKERS, "expected 2 worker threads before execve, saw 0" },
	{ "JoinsWorkers", MUTANT_JOINING, "ended before execve" },
	{ "ShortSleep", MUTANT_SHORT_SLEEP, "slept other than for 5 seconds" },
};

const mutant_case nonleader_mutant_cases[] = {
	{ "MainThreadExecs", NONLEADER_MUTANT_EXEC_FROM_MAIN,
	  "the main thread made the exec, not worker 1" },
	{ "MainThreadJoinsInsteadOfSleeping", NONLEADER_MUTANT_MAIN_JOINS,
	  "the main thread was not asleep in a 5-second select at the exec" },
};

// exec-nonleader-check's mutants serve here too: one whose main thread
// makes the exec, one whose main thread waits to join worker 1 rather than
// exit.
const mutant_case zombie_leader_mutant_cases[] = {
	{ "MainThreadExecs", NONLEADER_MUTANT_EXEC_FROM_MAIN,
	  "the main thread made the exec, not worker 1" },
	{ "MainThreadJoinsInsteadOfExiting", NONLEADER_MUTANT_MAIN_JOINS,
	  "the main thread had not exited before the exec" },
};

// tests/fixtures/race_mutant.c: no race, or no sleeping main thread.
const mutant_case race_mutant_cases[] = {
	{ "OnlyOneWorkerExecs", RACE_MUTANT_ONE_EXECS, "expected one exec from each worker" },
	{ "MainThreadJoinsInsteadOfSleeping", RACE_MUTANT_MAIN_JOINS,
	  "the main thread was not asleep in a 5-second select at the exec" },
};

// exec-failed-check's own (tests/fixtures/failed_mutant.c): its failed
// execs with nobody answering after them, or all of one error; and the
// companion's, which make no failed exec at all.
const mutant_case failed_mutant_cases[] = {
	{ "NobodyAnswers", FAILED_MUTANT_NO_ANSWERS, " did not answer after failed exec 1" },
	{ "OneErrorOnly", FAILED_MUTANT_ONE_ERROR, "failed exec 2 did not fail with EACCES" },
	{ "NoFailedExecs", NONLEADER_MUTANT_EXEC_FROM_MAIN,
	  "expected 3 failed execs before the real one, saw 0" },
};

// exec-tid-check's mutants start this verifier too, which takes the same
// one ID: a launcher with no workers, one that joins them, and one whose
// workers all sleep in select rather than in their own calls.
const mutant_case blocked_mutant_cases[] = {
	{ "NoWorkers", MUTANT_NO_WORKERS, "expected 6 worker threads before execve, saw 0" },
	{ "TwoSleepers", MUTANT_SHORT_SLEEP, "expected 6 worker threads before execve, saw 2" },
	{ "JoinsWorkers", MUTANT_JOINING, "expected 6 worker threads before execve, saw 2" },
	// Six workers, but one not where it must be (tests/fixtures/blocked_mutant.c).
	{ "SpinnerSleeps", BLOCKED_MUTANT_SPINNER_SLEEPS,
	  "worker 5 was not spinning in user space at the exec" },
	{ "ReaderReturns", BLOCKED_MUTANT_READER_RETURNS, "worker 1 was not in its read at the exec" },
};

INSTANTIATE_TEST_SUITE_P(Launchers, TraceCatchesMutantTest,
    testing::ValuesIn(for_check_named("exec-blocked-check", blocked_mutant_cases) +
	for_check_named("exec-tid-check", tid_mutant_cases) +
	for_check_named("exec-nonleader-check", nonleader_mutant_cases) +
	for_check_named("exec-zombie-leader-check", zombie_leader_mutant_cases) +
	for_check_named("exec-race-check", race_mutant_cases) +
	for_check_named("exec-failed-check", failed_mutant_cases)),
    row_name<mutant_case>);

} // namespace
