// exec-signals-check: its verifier says OK exactly when the signal state it
// finds is the one an exec from another thread must hand on, and names each
// item that differs; and every platform fault made real by a preloaded shim
// (tests/fixtures/exec_signals_fault.c) gives a FAIL naming it.

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "child.h"
#include "preload.h"

namespace {

// A set of signals as the check writes one: bit n-1 for signal n, in
// hexadecimal without leading zeros.
std::string signal_set_text(const std::vector<int> &signals)
{
	static const char digits[] = "0123456789abcdef";
	std::string text;
	for (int base = (SIGRTMAX - 1) / 4 * 4; base >= 0; base -= 4) {
		int digit = 0;
		for (int s : signals)
			if (s > base && s <= base + 4)
				digit |= 1 << (s - base - 1);
		if (digit != 0 || !text.empty() || base == 0)
			text += digits[digit];
	}
	return "0x" + text;
}

// {usr} the mask of SIGUSR1 and SIGUSR2, {usr+vtalrm} with the report
// signal too (and the like for the other sets), {rtmin} this C library's SIGRTMIN, {tid} a thread ID pattern.
std::string expanded(const std::string &text)
{
	const std::pair<std::string, std::string> tokens[] = {
		{ "{usr+vtalrm}", signal_set_text({ SIGUSR1, SIGUSR2, SIGVTALRM }) },
		{ "{usr long}", "0X0000" + signal_set_text({ SIGUSR1, SIGUSR2 }).substr(2) },
		{ "{usr}", signal_set_text({ SIGUSR1, SIGUSR2 }) },
		{ "{usr1}", signal_set_text({ SIGUSR1 }) },
		{ "{usr2}", signal_set_text({ SIGUSR2 }) },
		{ "{usr+40}", signal_set_text({ SIGUSR1, SIGUSR2, 40 }) },
		{ "{rtmin}", std::to_string(SIGRTMIN) },
		{ "{usr1 number}", std::to_string(SIGUSR1) },
		{ "{usr2 number}", std::to_string(SIGUSR2) },
	};
	std::string out = text;
	for (const auto &t : tokens)
		for (size_t at; (at = out.find(t.first)) != std::string::npos;)
			out.replace(at, t.first.size(), t.second);
	return out;
}

std::string ok_line(const std::string &former, const std::string &signal, const std::string &pid)
{
	return "OK: exec from thread " + former + " kept its mask and the pending SIGUSR1 and "
	    "SIGUSR2, dropped the other thread's signal " + signal + ", reset SIGTERM and the "
	    "alternate stack, kept SIGPIPE ignored; runs as Parent PID " + pid + "\n";
}

struct state_case {
	const char *name;
	std::vector<std::string> state; // signal_state's options
	std::vector<std::string> args;  // the verifier's, after argv[0]
	// {pid} the process; the tokens above; {former}, {mask} and {signal}
	// the arguments of those, {count} the argument count. Null: the OK
	// line for those arguments.
	const char *err;
	int status;
};

// What the verifier says of arguments that the launcher could never have
// handed over.
const char *const not_a_mask = "exec-signals-check: signal mask \"{mask}\" is not a "
    "hexadecimal set of signals 1 to 64: nothing to check\n";
const char *const not_real_time = "exec-signals-check: signal \"{signal}\" is not a real-time "
    "signal ({rtmin} to 64): nothing to check\n";
const char *const not_a_former_id = "exec-signals-check: former thread ID {former} must be "
    "above 0 and differ from the main thread's {pid}: nothing to check\n";
const char *const argument_count = "exec-signals-check: expected no arguments or two thread "
    "IDs, a signal mask and a signal number (argument count {count}): nothing to check\n";

const state_case state_cases[] = {
	{ "AllHeld", {}, { "{pid}", "12345", "{usr}", "40" }, nullptr, 0 },
	// The report signal is the project's own: a mask that differs only
	// there is the same mask.
	{ "ReportSignalLeftOut", {}, { "{pid}", "7", "{usr+vtalrm}", "{rtmin}" }, nullptr, 0 },
	{ "MaskWrittenLong", {}, { "{pid}", "7", "{usr long}", "40" }, nullptr, 0 },
	{ "OtherMask", {}, { "{pid}", "7", "{usr1}", "40" },
	  "FAIL: exec from thread 7: mask {usr} (expected {usr1})\n", 1 },
	{ "Usr1NotPending", { "-u", "{usr1 number}" }, { "{pid}", "7", "{usr}", "40" },
	  "FAIL: exec from thread 7: mask {usr2} (expected {usr}); SIGUSR1 not pending "
	  "(expected pending)\n", 1 },
	{ "Usr2NotPending", { "-u", "{usr2 number}" }, { "{pid}", "7", "{usr1}", "40" },
	  "FAIL: exec from thread 7: SIGUSR2 not pending (expected pending)\n", 1 },
	{ "OtherThreadsSignalPending", { "-p", "40" }, { "{pid}", "7", "{usr}", "40" },
	  "FAIL: exec from thread 7: mask {usr+40} (expected {usr}); signal 40 of the "
	  "other thread pending (expected not pending)\n", 1 },
	{ "PipeAtDefault", { "-d" }, { "{pid}", "7", "{usr}", "40" },
	  "FAIL: exec from thread 7: SIGPIPE SIG_DFL (expected SIG_IGN)\n", 1 },
	{ "OtherIds", {}, { "1", "7", "{usr}", "40" },
	  "FAIL: exec from thread 7: runs as thread {pid} of process {pid}, not as Parent PID "
	  "1\n", 1 },
	// Nothing the launcher could have handed over.
	{ "MaskNotHexadecimal", {}, { "{pid}", "7", "0xa0g", "40" }, not_a_mask, 1 },
	{ "MaskEmptyText", {}, { "{pid}", "7", "0x", "40" }, not_a_mask, 1 },
	{ "MaskAboveSigrtmax", {}, { "{pid}", "7", "0x10000000000000000", "40" }, not_a_mask, 1 },
	{ "SignalNotRealTime", {}, { "{pid}", "7", "{usr}", "15" }, not_real_time, 1 },
	{ "SignalAboveSigrtmax", {}, { "{pid}", "7", "{usr}", "65" }, not_real_time, 1 },
	{ "SignalTrailingText", {}, { "{pid}", "7", "{usr}", "40x" }, not_real_time, 1 },
	{ "FormerIdZero", {}, { "{pid}", "0", "{usr}", "40" }, not_a_former_id, 1 },
	{ "FormerIdIsMainId", {}, { "{pid}", "{pid}", "{usr}", "40" }, not_a_former_id, 1 },
	{ "ThreeArguments", {}, { "{pid}", "7", "{usr}" }, argument_count, 1 },
	{ "FiveArguments", {}, { "{pid}", "7", "{usr}", "40", "40" }, argument_count, 1 },
};

// text with each token of a row's arguments replaced by that argument, as
// the verifier got it.
std::string with_arguments(std::string text, const std::vector<std::string> &args, pid_t pid)
{
	const std::pair<std::string, size_t> tokens[] = {
		{ "{former}", 1 }, { "{mask}", 2 }, { "{signal}", 3 } };
	for (const auto &t : tokens)
		for (size_t at; t.second < args.size() && (at = text.find(t.first)) != std::string::npos;)
			text.replace(at, t.first.size(), expanded(with_pid(args[t.second], pid)));
	for (size_t at; (at = text.find("{count}")) != std::string::npos;)
		text.replace(at, 7, std::to_string(args.size() + 1));
	return expanded(with_pid(text, pid));
}

class SignalStateTest : public ProgramTest<check_row<state_case>> {};

// The verifier started with the signal state set up (tests/fixtures/
// signal_state.c), less or more one piece.
TEST_P(SignalStateTest, GivesVerdict)
{
	const state_case &c = GetParam().c;
	child_spec job;
	job.file = SIGNAL_STATE;
	job.argv = { job.file };
	for (const std::string &o : c.state)
		job.argv.push_back(expanded(o));
	job.argv.push_back(program());
	for (const std::string &a : c.args)
		job.argv.push_back(expanded(a));
	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	std::string want = with_arguments(c.err != nullptr ? c.err :
	    ok_line("{former}", "{signal}", "{pid}"), c.args, r.pid);
	EXPECT_EQ(r.err, want);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), "exit " + std::to_string(c.status));
}

INSTANTIATE_TEST_SUITE_P(Verifier, SignalStateTest,
    testing::ValuesIn(for_check_named("exec-signals-check", state_cases)),
    row_name<state_case>);

struct fault_row {
	const char *name;
	const char *faults;    // EXEC_SIGNALS_FAULT
	std::string fail_form; // after "FAIL: exec from thread N: "; tokens as above
};

// The items of a FAIL line, in the order the verifier names them.
const std::string pending_lost =
    "SIGUSR1 not pending \\(expected pending\\); SIGUSR2 not pending \\(expected pending\\)";
const std::string handler_kept = "SIGTERM a handler \\(expected SIG_DFL\\)";
const std::string pipe_reset = "SIGPIPE SIG_DFL \\(expected SIG_IGN\\)";
const std::string altstack_kept =
    "alternate signal stack of 16384 bytes kept \\(expected SS_DISABLE\\)";

// Each is a fault that a platform has shipped or could ship; every one must
// give one FAIL line naming what differs, expected and actual.
const fault_row fault_rows[] = {
	{ "PendingCleared", "clear-pending", pending_lost },
	{ "MaskAndPendingReset", "empty-mask", "mask 0x0 \\(expected {usr+vtalrm}\\); " + pending_lost },
	{ "FullMaskHandedOn", "full-mask", "mask 0x[0-9a-f]{10,} \\(expected {usr+vtalrm}\\)" },
	{ "IgnoredSignalReset", "default-pipe", pipe_reset },
	{ "HandlerKept", "keep-handler", handler_kept },
	{ "AlternateStackKept", "keep-altstack", altstack_kept },
	{ "OtherThreadsSignalKept", "keep-other-pending",
	  "mask 0x[0-9a-f]+ \\(expected {usr+vtalrm}\\); signal {rtmin} of the other thread "
	  "pending \\(expected not pending\\)" },
	// All at once: one line, every item in its order.
	{ "EverythingWrong", "clear-pending,default-pipe,keep-handler,keep-altstack",
	  pending_lost + "; " + handler_kept + "; " + pipe_reset + "; " + altstack_kept },
};

// Runs of the launcher with the row's faults made by the shim. Row has the
// faults as EXEC_SIGNALS_FAULT takes them.
template <typename Row>
class SignalsShimTest : public PreloadTest<check_row<Row>> {
protected:
	child_result run_with_faults()
	{
		return this->run_with(EXEC_SIGNALS_FAULT_LIB,
		    { std::string("EXEC_SIGNALS_FAULT=") + this->GetParam().c.faults });
	}
};

class SignalFaultTest : public SignalsShimTest<fault_row> {};

TEST_P(SignalFaultTest, SaysFail)
{
	const fault_row &c = GetParam().c;
	child_result r = run_with_faults();
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	std::smatch m;
	ASSERT_TRUE(std::regex_match(r.err, m, std::regex("FAIL: exec from thread (\\d+): " +
	    expanded(c.fail_form) + "\n"))) << "stderr: " << r.err;
	EXPECT_NE(m[1].str(), std::to_string(r.pid));
	EXPECT_EQ(r.out, chk().progress);
	EXPECT_EQ(describe(r), "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Platforms, SignalFaultTest,
    testing::ValuesIn(for_check_named("exec-signals-check", fault_rows)),
    row_name<fault_row>);

struct set_up_row {
	const char *name;
	const char *faults; // EXEC_SIGNALS_FAULT
	const char *out;    // "{progress}" for the check's progress lines
	const char *err;    // tokens as above
};

// A signal that was sent without error but is not pending where it must be
// means the situation under test never came about: the launcher says so
// and execs nothing.
const set_up_row set_up_rows[] = {
	{ "ProcessSignalLost", "kill-lost", "",
	  "exec-signals-check: SIGUSR1 {usr1 number} is not pending after it was sent: "
	  "nothing was checked\n" },
	// Worker 0's is the first tgkill; worker 1 sends its own only once
	// worker 0 is asleep.
	{ "ThreadSignalLost", "tgkill-lost", "{progress}",
	  "exec-signals-check: real-time signal {rtmin} is not pending after it was sent: "
	  "nothing was checked\n" },
};

class SignalSetUpTest : public SignalsShimTest<set_up_row> {};

TEST_P(SignalSetUpTest, RefusesToExec)
{
	const set_up_row &c = GetParam().c;
	child_result r = run_with_faults();
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	EXPECT_EQ(r.err, expanded(c.err));
	EXPECT_EQ(r.out, std::string(c.out) == "{progress}" ? chk().progress : c.out);
	EXPECT_EQ(describe(r), "exit 1");
}

INSTANTIATE_TEST_SUITE_P(SetUp, SignalSetUpTest,
    testing::ValuesIn(for_check_named("exec-signals-check", set_up_rows)),
    row_name<set_up_row>);

} // namespace
