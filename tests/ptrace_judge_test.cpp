// SPDX-License-Identifier: MIT
//
// exec-ptrace-check's judge on made-up events: the verdicts that a real
// kernel never gives (an exec stop on the wrong thread, a second exit
// status, a lost end) are each one row here, where the tracer itself only
// sees them through a shim (hostile_test.cpp). Each row changes a passing
// run in one way; the line and the status must be exactly the tracer's.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "common/report.h"
#include "exec-ptrace-check/check.h"
#include "exec-ptrace-check/judge.h"

namespace {

// Tracer 100 traces process 200, whose worker 0 is thread 201 and whose
// worker 1, thread 202, makes the exec and says so through its new image.
const char new_image_ok[] = "OK: exec from thread 202 runs as Parent PID 200\n";
const char tracer_ok[] = "OK: tracer 100 saw the exec from thread 202 as Parent PID 200, "
			 "and one exit\n";

void say(ptrace_events &e, const char *err)
{
	snprintf(e.err, sizeof e.err, "%s", err);
}

ptrace_events passing_run()
{
	ptrace_events e = {};
	e.tracer = 100;
	e.tracee = 200;
	e.started[0] = { 201, true, false };
	e.started[1] = { 202, false, false };
	e.started_count = e.started_by_exec = 2;
	e.exec_seen = true;
	e.exec_tid = 200;
	e.exec_former = e.former = 202;
	e.reported_former = 202;
	e.exits = 1;
	e.exit_status = 0;
	say(e, new_image_ok);
	return e;
}

struct judge_case {
	const char *name;
	void (*change)(ptrace_events &e); // what this run does differently
	int status;
	const char *line;                 // the tracer's line, "" for none
};

const judge_case judge_cases[] = {
	{ "Pass", [](ptrace_events &) {}, 0, tracer_ok },
	{ "PassBesideOtherLines", [](ptrace_events &e) {
		say(e, "a note\nOK: exec from thread 202 runs as Parent PID 200\nanother\n");
	  }, 0, tracer_ok },
	// A thread that the new image started, whose end came after the exec
	// stop: it was never the exec stop's to wait for.
	{ "PassWithAThreadStartedAfterTheExec", [](ptrace_events &e) {
		e.started[2] = { 203, false, true };
		e.started_count = 3;
	  }, 0, tracer_ok },

	// A library of the process started a thread of its own before the
	// workers (an allocator's, a profiler's): the exec'ing thread is the
	// one that says so, whatever came second.
	{ "PassWithALibraryThreadStartedFirst", [](ptrace_events &e) {
		e.started[2] = e.started[1];
		e.started[1] = e.started[0];
		e.started[0] = { 199, true, false };
		e.started_count = e.started_by_exec = 3;
	  }, 0, tracer_ok },

	// The tracee's own report stands, and the tracer adds none.
	{ "TraceeFailedBeforeItsExec", [](ptrace_events &e) {
		e.exec_seen = false;
		e.exit_status = 1 << 8;
		say(e, "pthread_create\n: Resource temporarily unavailable\n");
	  }, 1, "" },
	{ "NewImageFailed", [](ptrace_events &e) {
		e.exit_status = 1 << 8;
		say(e, "FAIL: exec from thread 202 runs as thread 202 of process 200, "
		    "not as Parent PID 200\n");
	  }, 1, "" },
	{ "NewImageCheckedNothing", [](ptrace_events &e) {
		e.exit_status = 1 << 8;
		say(e, "exec-ptrace-check: the sleepers reported first: nothing was checked\n");
	  }, 1, "" },
	// Passed on only where the exit status says so: 0 is no failure.
	{ "NewImageFailLineDespiteStatusZero", [](ptrace_events &e) {
		say(e, "FAIL: made up\n");
	  }, 1, "" },

	{ "StartedNoThread", [](ptrace_events &e) {
		e.started_count = e.started_by_exec = 0;
	  }, 1, "exec-ptrace-check: the tracee started 0 of its 2 threads: nothing was checked\n" },
	{ "StartedOneThread", [](ptrace_events &e) {
		e.started_count = e.started_by_exec = 1;
	  }, 1, "exec-ptrace-check: the tracee started 1 of its 2 threads: nothing was checked\n" },

	{ "NoExecStop", [](ptrace_events &e) {
		e.exec_seen = false;
	  }, 1, "FAIL: the tracer saw no exec stop, expected one from thread 202 as Parent PID "
		"200\n" },
	// A tracee that failed but said nothing has made no report.
	{ "NoExecStopSilentFailure", [](ptrace_events &e) {
		e.exec_seen = false;
		e.exit_status = 1 << 8;
		say(e, "");
	  }, 1, "FAIL: the tracer saw no exec stop, expected one from thread 202 as Parent PID "
		"200\n" },
	// Nor did its new image say which thread made the exec.
	{ "NoExecStopNorReport", [](ptrace_events &e) {
		e.exec_seen = false;
		e.reported_former = 0;
	  }, 1, "FAIL: the tracer saw no exec stop, expected one from a worker thread as Parent "
		"PID 200\n" },
	{ "FormerIdNotReported", [](ptrace_events &e) {
		e.reported_former = 0;
	  }, 1, "FAIL: the traced new image did not report the former thread ID it was handed, "
		"expected the ID of the thread that called execv\n" },
	// The kernel's former ID against the one the thread reported itself.
	{ "FormerIdOtherThanReported", [](ptrace_events &e) {
		e.reported_former = 201;
		say(e, "OK: exec from thread 201 runs as Parent PID 200\n");
	  }, 1, "FAIL: the exec stop's former thread ID is 202, expected thread 201, the one "
		"that called execv\n" },
	{ "ExecStopOnWorker", [](ptrace_events &e) {
		e.exec_tid = 202;
	  }, 1, "FAIL: the tracer saw the exec stop on thread 202, expected it on Parent PID "
		"200\n" },
	{ "WrongFormerId", [](ptrace_events &e) {
		e.exec_former = e.former = 201;
	  }, 1, "FAIL: the exec stop's former thread ID is 201, expected thread 202, the one "
		"that called execv\n" },
	// Judged by the last exec stop's message, where there were more.
	{ "WrongFormerIdAtALaterExecStop", [](ptrace_events &e) {
		e.former = 201;
	  }, 1, "FAIL: the exec stop's former thread ID is 201, expected thread 202, the one "
		"that called execv\n" },
	{ "OldMainThreadDeathReported", [](ptrace_events &e) {
		e.early_death = 200;
	  }, 1, "FAIL: the tracer saw Parent PID 200 end before the exec stop, expected no "
		"report of the old main thread\n" },
	{ "OtherThreadEndedAfterTheExecStop", [](ptrace_events &e) {
		e.started[0] = { 201, false, true };
	  }, 1, "FAIL: the end of thread 201 was not reported by the exec stop from thread "
		"202\n" },
	{ "OtherThreadNeverEnded", [](ptrace_events &e) {
		e.started[0] = { 201, false, false };
	  }, 1, "FAIL: the end of thread 201 was not reported by the exec stop from thread "
		"202\n" },
	{ "FormerIdEndedAfterItsExec", [](ptrace_events &e) {
		e.former_death = 202;
	  }, 1, "FAIL: the tracer saw thread 202 end after its exec, expected it to live on as "
		"Parent PID 200\n" },
	{ "ThreadStartedAfterTheExecNeverEnded", [](ptrace_events &e) {
		e.started[2] = { 203, false, false };
		e.started_count = 3;
	  }, 1, "FAIL: the tracer saw no end of thread 203, expected one by the exec\n" },
	{ "SecondExitStatus", [](ptrace_events &e) {
		e.exits = 2;
	  }, 1, "FAIL: the tracer saw 2 exit statuses of Parent PID 200, expected one\n" },
	{ "NoExitStatus", [](ptrace_events &e) {
		e.exits = 0;
	  }, 1, "FAIL: the tracer saw 0 exit statuses of Parent PID 200, expected one\n" },

	// The new image's OK line must be exec-nonleader-check's for the
	// traced process, to its newline.
	{ "OkLineOfAnotherThread", [](ptrace_events &e) {
		say(e, "OK: exec from thread 201 runs as Parent PID 200\n");
	  }, 1, "FAIL: the traced new image said \"OK: exec from thread 201 runs as Parent PID "
		"200\", expected \"OK: exec from thread 202 runs as Parent PID 200\"\n" },
	{ "OkLineWithMore", [](ptrace_events &e) {
		say(e, "OK: exec from thread 202 runs as Parent PID 2000\nnext\n");
	  }, 1, "FAIL: the traced new image said \"OK: exec from thread 202 runs as Parent PID "
		"2000\", expected \"OK: exec from thread 202 runs as Parent PID 200\"\n" },
	{ "OkLineCutShort", [](ptrace_events &e) {
		say(e, "OK: exec from thread 202 runs as Parent PID 200");
	  }, 1, "FAIL: the traced new image said \"OK: exec from thread 202 runs as Parent PID "
		"200\", expected \"OK: exec from thread 202 runs as Parent PID 200\"\n" },
	// No OK line: all it said, each newline shown.
	{ "NoOkLine", [](ptrace_events &e) {
		say(e, "a note\nanother\n");
	  }, 1, "FAIL: the traced new image said \"a note\\nanother\\n\", expected \"OK: exec "
		"from thread 202 runs as Parent PID 200\"\n" },
	{ "NothingSaid", [](ptrace_events &e) {
		say(e, "");
	  }, 1, "FAIL: the traced new image said \"\", expected \"OK: exec from thread 202 runs "
		"as Parent PID 200\"\n" },

	{ "TracedProcessExitedOne", [](ptrace_events &e) {
		e.exit_status = 1 << 8;
	  }, 1, "FAIL: the traced process ended with wait status 0x100, expected exit status "
		"0\n" },
	{ "TracedProcessKilled", [](ptrace_events &e) {
		e.exit_status = SIGKILL;
	  }, 1, "FAIL: the traced process ended with wait status 0x9, expected exit status 0\n" },
};

// Its reports that it could not run name the program, as run_check sets it.
class PtraceJudgeTest : public testing::TestWithParam<judge_case> {
protected:
	void SetUp() override
	{
		saved_name = program_name;
		program_name = exec_ptrace_check.name;
	}
	void TearDown() override { program_name = saved_name; }

	const char *saved_name = nullptr;
};

TEST_P(PtraceJudgeTest, GivesTheTracersVerdict)
{
	const judge_case &c = GetParam();
	ptrace_events e = passing_run();
	c.change(e);
	ptrace_verdict v;
	// Nothing left over may pass for a verdict.
	memset(&v, 'x', sizeof v);
	judge_ptrace_events(&e, &v);
	EXPECT_EQ(std::string(v.line), c.line);
	EXPECT_EQ(v.status, c.status);
}

std::string judge_case_name(const testing::TestParamInfo<judge_case> &info)
{
	return std::string("exec_ptrace_check_") + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Verdicts, PtraceJudgeTest, testing::ValuesIn(judge_cases),
    judge_case_name);

// The most the tracee can have written, all newlines, is quoted whole.
TEST(PtraceJudgeLongOutputTest, exec_ptrace_check_QuotesAllTheTraceeWrote)
{
	ptrace_events e = passing_run();
	memset(e.err, '\n', sizeof e.err - 1);
	e.err[sizeof e.err - 1] = '\0';
	ptrace_verdict v;
	judge_ptrace_events(&e, &v);
	std::string shown;
	for (size_t i = 0; i < sizeof e.err - 1; i++)
		shown += "\\n";
	EXPECT_EQ(std::string(v.line), "FAIL: the traced new image said \"" + shown +
	    "\", expected \"OK: exec from thread 202 runs as Parent PID 200\"\n");
	EXPECT_EQ(v.status, 1);
}

} // namespace
