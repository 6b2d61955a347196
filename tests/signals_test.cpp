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

// {pending} the mask of SIGURG and SIGWINCH, the signals the check leaves
// pending, {pending+vtalrm} with the report signal too (and the like for
// the other sets, and the mask the launcher hands over), {rtmin} this C
// library's SIGRTMIN.
std::string expanded(const std::string &text)
{
	const std::pair<std::string, std::string> tokens[] = {
		{ "{pending+vtalrm}", signal_set_text({ SIGURG, SIGWINCH, SIGVTALRM }) },
		{ "{pending long}", "0X0000" + signal_set_text({ SIGURG, SIGWINCH }).substr(2) },
		{ "{pending}", signal_set_text({ SIGURG, SIGWINCH }) },
		{ "{urg}", signal_set_text({ SIGURG }) },
		{ "{winch}", signal_set_text({ SIGWINCH }) },
		{ "{pending+40}", signal_set_text({ SIGURG, SIGWINCH, 40 }) },
		{ "{rtmin}", std::to_string(SIGRTMIN) },
		{ "{urg number}", std::to_string(SIGURG) },
		{ "{winch number}", std::to_string(SIGWINCH) },
	};
	std::string out = text;
	for (const auto &t : tokens)
		for (size_t at; (at = out.find(t.first)) != std::string::npos;)
			out.replace(at, t.first.size(), t.second);
	return out;
}

std::string ok_line(const std::string &former, const std::string &signal, const std::string &pid)
{
	return "OK: exec from thread " + former + " kept its mask and the pending SIGURG and "
	    "SIGWINCH, dropped the other thread's signal " + signal + ", reset SIGTERM and the "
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
	{ "AllHeld", {}, { "{pid}", "12345", "{pending}", "40" }, nullptr, 0 },
	// The report signal is the project's own: a mask that differs only
	// there is the same mask.
	{ "ReportSignalLeftOut", {}, { "{pid}", "7", "{pending+vtalrm}", "{rtmin}" }, nullptr, 0 },
	{ "MaskWrittenLong", {}, { "{pid}", "7", "{pending long}", "40" }, nullptr, 0 },
	{ "OtherMask", {}, { "{pid}", "7", "{urg}", "40" },
	  "FAIL: exec from thread 7: mask {pending} (expected {urg})\n", 1 },
	{ "UrgNotPending", { "-u", "{urg number}" }, { "{pid}", "7", "{pending}", "40" },
	  "FAIL: exec from thread 7: mask {winch} (expected {pending}); SIGURG not pending "
	  "(expected pending)\n", 1 },
	{ "WinchNotPending", { "-u", "{winch number}" }, { "{pid}", "7", "{urg}", "40" },
	  "FAIL: exec from thread 7: SIGWINCH not pending (expected pending)\n", 1 },
	{ "OtherThreadsSignalPending", { "-p", "40" }, { "{pid}", "7", "{pending}", "40" },
	  "FAIL: exec from thread 7: mask {pending+40} (expected {pending}); signal 40 of the "
	  "other thread pending (expected not pending)\n", 1 },
	{ "PipeAtDefault", { "-d" }, { "{pid}", "7", "{pending}", "40" },
	  "FAIL: exec from thread 7: SIGPIPE SIG_DFL (expected SIG_IGN)\n", 1 },
	{ "OtherIds", {}, { "1", "7", "{pending}", "40" },
	  "FAIL: exec from thread 7: runs as thread {pid} of process {pid}, not as Parent PID "
	  "1\n", 1 },
	// Nothing the launcher could have handed over.
	{ "MaskNotHexadecimal", {}, { "{pid}", "7", "0xa0g", "40" }, not_a_mask, 1 },
	{ "MaskEmptyText", {}, { "{pid}", "7", "0x", "40" }, not_a_mask, 1 },
	{ "MaskAboveSigrtmax", {}, { "{pid}", "7", "0x10000000000000000", "40" }, not_a_mask, 1 },
	{ "SignalNotRealTime", {}, { "{pid}", "7", "{pending}", "15" }, not_real_time, 1 },
	{ "SignalAboveSigrtmax", {}, { "{pid}", "7", "{pending}", "65" }, not_real_time, 1 },
	{ "SignalTrailingText", {}, { "{pid}", "7", "{pending}", "40x" }, not_real_time, 1 },
	{ "FormerIdZero", {}, { "{pid}", "0", "{pending}", "40" }, not_a_former_id, 1 },
	{ "FormerIdIsMainId", {}, { "{pid}", "{pid}", "{pending}", "40" }, not_a_former_id, 1 },
	{ "ThreeArguments", {}, { "{pid}", "7", "{pending}" }, argument_count, 1 },
	{ "FiveArguments", {}, { "{pid}", "7", "{pending}", "40", "40" }, argument_count, 1 },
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
    "SIGURG not pending \\(expected pending\\); SIGWINCH not pending \\(expected pending\\)";
const std::string handler_kept = "SIGTERM a handler \\(expected SIG_DFL\\)";
const std::string pipe_reset = "SIGPIPE SIG_DFL \\(expected SIG_IGN\\)";
const std::string altstack_kept =
    "alternate signal stack of 16384 bytes kept \\(expected SS_DISABLE\\)";

// Each is a fault that a platform has shipped or could ship; every one must
// give one FAIL line naming what differs, expected and actual.
const fault_row fault_rows[] = {
	{ "PendingCleared", "clear-pending", pending_lost },
	{ "MaskAndPendingReset", "empty-mask", "mask 0x0 \\(expected {pending+vtalrm}\\); " + pending_lost },
	// The pending signals are delivered as the new image starts, before
	// any code of it runs: at their default action they must not end it.
	{ "MaskEmptiedSignalsStillPending", "empty-mask-keep-pending",
	  "mask 0x0 \\(expected {pending+vtalrm}\\); " + pending_lost },
	{ "FullMaskHandedOn", "full-mask", "mask 0x[0-9a-f]{10,} \\(expected {pending+vtalrm}\\)" },
	{ "IgnoredSignalReset", "default-pipe", pipe_reset },
	{ "HandlerKept", "keep-handler", handler_kept },
	{ "AlternateStackKept", "keep-altstack", altstack_kept },
	{ "OtherThreadsSignalKept", "keep-other-pending",
	  "mask 0x[0-9a-f]+ \\(expected {pending+vtalrm}\\); signal {rtmin} of the other thread "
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

// Worker 0's real-time signal, whose default action ends the process and
// which worker 1's mask does not block, handed to the new image: it ends
// the new image before any code of it runs. No verdict, and never status 0
// (see the launcher for why the check keeps it so).
class SignalDeathTest : public SignalsShimTest<fault_row> {};

TEST_P(SignalDeathTest, EndsTheNewImageBySignal)
{
	child_result r = run_with_faults();
	ASSERT_EQ(r.exec_errno, 0) << describe(r);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, chk().progress);
	EXPECT_EQ(describe(r), "signal " + std::to_string(SIGRTMIN));
}

const fault_row death_rows[] = {
	{ "OtherThreadsSignalHandedOnUnblocked", "hand-on-other-pending", "" },
};

INSTANTIATE_TEST_SUITE_P(Platforms, SignalDeathTest,
    testing::ValuesIn(for_check_named("exec-signals-check", death_rows)),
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
	  "exec-signals-check: SIGURG {urg number} is not pending after it was sent: "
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
