// exec-identity-check: every platform fault that a preloaded shim makes
// real (tests/fixtures/identity_fault.c: an exec that gives the new image
// the main thread's attributes, or resets one) gives one FAIL line naming
// what differs, expected and found; and its verifier, started by hand as a
// process's main thread, says OK exactly when what it finds is what it is
// handed, and names each part that differs.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <regex>
#include <string>
#include <vector>

#include "child.h"
#include "preload.h"

namespace {

// {base} is replaced with the nice value the check starts at (this test's
// own), {base+N} with that plus N.
std::string with_nice(std::string text)
{
	errno = 0;
	int base = getpriority(PRIO_PROCESS, 0);
	static const std::regex token(R"(\{base(\+(\d+))?\})");
	std::smatch m;
	while (std::regex_search(text, m, token))
		text.replace(m.position(), m.length(), std::to_string(base +
		    (m[2].matched ? std::stoi(m[2].str()) : 0)));
	return text;
}

struct fault_row {
	const char *name;
	const char *fault;     // IDENTITY_FAULT
	const char *fail_form; // after "FAIL: exec from thread N: ", a pattern
};

// Each gives the new image of the first round (where the main thread alone
// set its attributes) or of the second (where the exec'ing thread alone
// did) something that is not the exec'ing thread's.
const fault_row fault_rows[] = {
	{ "MainThreadsNiceValue", "main-nice",
	  R"(nice value {base+3} \(expected {base+5}, the exec'ing thread's\))" },
	{ "MainThreadsPersonality", "main-personality",
	  R"(ADDR_NO_RANDOMIZE set \(expected clear, as in the exec'ing thread\))" },
	{ "MainThreadsNoNewPrivs", "main-no-new-privs",
	  R"(no_new_privs 1 \(expected 0, the exec'ing thread's\))" },
	{ "MainThreadsFilter", "main-filter",
	  R"(no_new_privs 1 \(expected 0, the exec'ing thread's\); seccomp mode 2 \(expected 0, )"
	  R"(the exec'ing thread's\); the check's seccomp filter in place \(expected absent, as )"
	  R"(in the exec'ing thread\))" },
	{ "PersonalityReset", "reset-personality",
	  R"(ADDR_NO_RANDOMIZE clear \(expected set, as in the exec'ing thread\))" },
};

class IdentityFaultTest : public PreloadTest<check_row<fault_row>> {};

TEST_P(IdentityFaultTest, SaysFail)
{
	const fault_row &c = GetParam().c;
	child_result r = run_with(IDENTITY_FAULT_LIB, { std::string("IDENTITY_FAULT=") + c.fault });
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	std::smatch m;
	ASSERT_TRUE(std::regex_match(r.err, m, std::regex("FAIL: exec from thread (\\d+): " +
	    with_nice(c.fail_form) + "\n"))) << "stderr: " << r.err;
	EXPECT_NE(m[1].str(), std::to_string(r.pid));
	EXPECT_EQ(r.out, chk().progress);
	EXPECT_EQ(describe(r), "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Platforms, IdentityFaultTest,
    testing::ValuesIn(for_check_named("exec-identity-check", fault_rows)),
    row_name<fault_row>);

struct verifier_row {
	const char *name;
	// After the two IDs ({pid} and 7): ROUND START-TIME CPU-TIME NICE
	// NO-RANDOMIZE NO-NEW-PRIVS SECCOMP-MODE FILTERED, with {base} as
	// above.
	std::vector<std::string> args;
	// The whole of standard error, {pid} the process; null for the OK
	// line with nothing left unchecked.
	const char *err;
	int status;
};

const char *const ok_form = "OK: exec from thread 7 kept the process's start time and CPU time "
    "and left no other thread, and took the exec'ing thread's nice value, personality, "
    "no_new_privs and seccomp filter, not the main thread's; runs as Parent PID {pid}";

// The verifier as the main thread of a process of its own (the test's
// child): it is handed its own state, or one piece of another.
const verifier_row verifier_rows[] = {
	{ "NothingKnownButCpuTime", { "2", "-", "0", "-", "-", "-", "-", "-" },
	  "{ok}; not checked: the start time and the old threads (no /proc); the nice value "
	  "(setpriority refused); the personality (personality refused); no_new_privs (refused); "
	  "the seccomp filter (seccomp refused)\n", 0 },
	{ "OwnAttributes", { "2", "-", "0", "{base}", "0", "0", "0", "0" },
	  "{ok}; not checked: the start time and the old threads (no /proc)\n", 0 },
	{ "EveryPartRefused", { "2", "-", "-", "-", "-", "-", "-", "-" },
	  "exec-identity-check: does not apply here: every part is refused: the start time and "
	  "the old threads (no /proc); the CPU time (no process CPU clock); the nice value "
	  "(setpriority refused); the personality (personality refused); no_new_privs (refused); "
	  "the seccomp filter (seccomp refused)\n", 4 },
	{ "OtherStartTime", { "2", "1", "0", "{base}", "0", "0", "0", "0" },
	  "FAIL: exec from thread 7: start time \\d+ clock ticks \\(expected 1, the process's "
	  "before the exec\\)\n", 1 },
	{ "LessCpuTime", { "2", "-", "9000000000000", "{base}", "0", "0", "0", "0" },
	  "FAIL: exec from thread 7: CPU time \\d+ ns \\(expected at least 9000000000000, the "
	  "process's just before the exec\\)\n", 1 },
	{ "EveryAttributeOther", { "2", "-", "0", "{base+2}", "1", "1", "2", "1" },
	  "FAIL: exec from thread 7: nice value {base} \\(expected {base+2}, the exec'ing "
	  "thread's\\); ADDR_NO_RANDOMIZE clear \\(expected set, as in the exec'ing thread\\); "
	  "no_new_privs 0 \\(expected 1, the exec'ing thread's\\); seccomp mode 0 \\(expected 2, "
	  "the exec'ing thread's\\); the check's seccomp filter absent \\(expected in place, as "
	  "in the exec'ing thread\\)\n", 1 },
	{ "NoSuchRound", { "3", "-", "0", "{base}", "0", "0", "0", "0" },
	  "exec-identity-check: ROUND \"3\" is not a number from 1 to 2: nothing to check\n", 1 },
	{ "NiceOutOfRange", { "2", "-", "0", "20", "0", "0", "0", "0" },
	  "exec-identity-check: NICE \"20\" is not a number from -20 to 19 or -: nothing to "
	  "check\n", 1 },
	{ "FilterWithoutMode", { "2", "-", "0", "{base}", "0", "0", "-", "0" },
	  "exec-identity-check: SECCOMP-MODE \"-\" and FILTERED \"0\" must both be - or neither: "
	  "nothing to check\n", 1 },
};

class IdentityVerifierTest : public ProgramTest<check_row<verifier_row>> {};

TEST_P(IdentityVerifierTest, GivesVerdict)
{
	const verifier_row &c = GetParam().c;
	// The verifier must be its process's main thread, whose ID it is
	// handed: a shell that execs it, with its own process ID.
	std::string command = "exec \"$0\" $$ 7";
	for (const std::string &a : c.args)
		command += " " + with_nice(a);
	child_spec job;
	job.file = "/bin/sh";
	job.argv = { job.file, "-c", command, program() };
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	std::string want = c.err;
	for (size_t at; (at = want.find("{ok}")) != std::string::npos;)
		want.replace(at, 4, std::regex_replace(ok_form, std::regex(R"([.^$|()\\[\]*+?])"),
		    R"(\$&)"));
	want = std::regex_replace(with_nice(want), std::regex(R"(\{pid\})"),
	    std::to_string(r.pid));
	EXPECT_TRUE(std::regex_match(r.err, std::regex(c.status == 1 ? want :
	    std::regex_replace(want, std::regex(R"([()])"), R"(\$&)"))))
	    << "stderr: " << r.err << "wanted: " << want;
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), "exit " + std::to_string(c.status));
}

INSTANTIATE_TEST_SUITE_P(Verifier, IdentityVerifierTest,
    testing::ValuesIn(for_check_named("exec-identity-check", verifier_rows)),
    row_name<verifier_row>);

} // namespace
