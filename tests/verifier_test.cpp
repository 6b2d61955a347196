// A check's verifier says OK, and ends with status 0, exactly when its
// arguments read as its own IDs; any other value is a FAIL naming them, in
// the check's declared forms. Its cases go by the arguments it declares:
// one thread ID, of which only the first argument is read; the main
// thread's ID and the exec'ing thread's former ID, refusing a former ID
// that no other thread could have had (0 or below, or the main thread's
// own) and any other argument count; or the main thread's ID and two
// racers' former IDs, refusing racers that no two other threads could have
// been (an ID of 0 or below, the main thread's own, or one ID for both).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "child.h"

#include "common/check.h"

namespace {

enum verdict { ok, fail, refused, no_other_thread };

struct verifier_case {
	const char *name;
	std::vector<std::string> args; // after argv[0]; tokens stand for the ID
	verdict want;
	const char *main_id;           // the (main) thread's ID as parsed
	const char *former_id = nullptr; // the former ID as parsed
	const char *rival_id = nullptr;  // the rival racer's ID as parsed
};

// The child is exec'ed straight from fork, so its process ID is the thread
// ID of its main thread: the value a correct verifier must accept.
const verifier_case tid_cases[] = {
	{ "OwnId", { "{pid}" }, ok, nullptr },
	{ "LeadingBlanks", { " \t{pid}" }, ok, nullptr },
	{ "LeadingPlus", { "+{pid}" }, ok, nullptr },
	{ "LeadingZeros", { "00{pid}" }, ok, nullptr },
	{ "TrailingLetters", { "{pid}abc" }, ok, nullptr },
	{ "ExtraArguments", { "{pid}", "1", "extra" }, ok, nullptr },
	{ "OnlyFirstArgumentCounts", { "1", "{pid}" }, fail, "1" },
	{ "Zero", { "0" }, fail, "0" },
	{ "Empty", { "" }, fail, "0" },
	{ "NoDigits", { "abc" }, fail, "0" },
	{ "SignAndBlanksOnly", { " -" }, fail, "0" },
	{ "Negated", { "-{pid}" }, fail, "-{pid}" },
	{ "DigitsAppended", { "{pid}0" }, fail, "{pid}0" },
	{ "JustAboveRange", { "2147483648" }, fail, "2147483647" },
	{ "FarAboveRange", { "99999999999999999999" }, fail, "2147483647" },
	{ "JustBelowRange", { "-2147483649" }, fail, "-2147483648" },
	{ "FarBelowRange", { "-99999999999999999999" }, fail, "-2147483648" },
	// Keeping the low 32 bits of this value would turn it into the ID.
	{ "WrapsToOwnId", { "{pid+2^32}" }, fail, "2147483647" },
};

// The child's thread ID and process ID are one: the main thread's ID that a
// correct verifier must accept, with any former ID.
const verifier_case nonleader_cases[] = {
	{ "OwnId", { "{pid}", "12345" }, ok, "{pid}", "12345" },
	{ "LeadingBlanks", { " \t{pid}", " 7" }, ok, "{pid}", "7" },
	{ "LeadingPlus", { "+{pid}", "+8" }, ok, "{pid}", "8" },
	{ "LeadingZeros", { "00{pid}", "009" }, ok, "{pid}", "9" },
	{ "TrailingLetters", { "{pid}abc", "10xyz" }, ok, "{pid}", "10" },
	{ "FormerIdAboveRange", { "{pid}", "99999999999999999999" }, ok, "{pid}", "2147483647" },
	{ "FormerIdOne", { "{pid}", "1" }, ok, "{pid}", "1" },
	// No thread has these IDs, or the main thread had it: nothing to
	// compare, whatever the main thread's ID.
	{ "FormerIdNoDigits", { "{pid}", "junk" }, no_other_thread, "{pid}", "0" },
	{ "FormerIdZero", { "{pid}", "0" }, no_other_thread, "{pid}", "0" },
	{ "FormerIdNegative", { "{pid}", "-7" }, no_other_thread, "{pid}", "-7" },
	{ "FormerIdBelowRange", { "{pid}", "-2147483649" }, no_other_thread, "{pid}", "-2147483648" },
	{ "FormerIdIsOwnId", { "{pid}", "{pid}" }, no_other_thread, "{pid}", "{pid}" },
	{ "FormerIdIsMainIdGiven", { "5", "5" }, no_other_thread, "5", "5" },
	{ "ArgumentsSwapped", { "1", "{pid}" }, fail, "1", "{pid}" },
	{ "Zero", { "0", "5" }, fail, "0", "5" },
	{ "Empty", { "", "5" }, fail, "0", "5" },
	{ "NoDigits", { "abc", "5" }, fail, "0", "5" },
	{ "SignAndBlanksOnly", { " -", "5" }, fail, "0", "5" },
	{ "Negated", { "-{pid}", "5" }, fail, "-{pid}", "5" },
	{ "DigitsAppended", { "{pid}0", "5" }, fail, "{pid}0", "5" },
	{ "JustAboveRange", { "2147483648", "5" }, fail, "2147483647", "5" },
	{ "FarAboveRange", { "99999999999999999999", "5" }, fail, "2147483647", "5" },
	{ "JustBelowRange", { "-2147483649", "5" }, fail, "-2147483648", "5" },
	{ "FarBelowRange", { "-99999999999999999999", "5" }, fail, "-2147483648", "5" },
	// Keeping the low 32 bits of this value would turn it into the ID.
	{ "WrapsToOwnId", { "{pid+2^32}", "5" }, fail, "2147483647", "5" },
	{ "OneArgument", { "{pid}" }, refused, nullptr, nullptr },
	{ "ThreeArguments", { "{pid}", "5", "extra" }, refused, nullptr, nullptr },
	{ "FourArguments", { "{pid}", "5", "6", "7" }, refused, nullptr, nullptr },
};

// The child is the main thread: any two other IDs name a race it may have
// won, and its own ID as either racer's, or one ID for both, names none.
const verifier_case race_cases[] = {
	{ "OwnId", { "{pid}", "12345", "12346" }, ok, "{pid}", "12345", "12346" },
	{ "WinnerEitherOrder", { "{pid}", "12346", "12345" }, ok, "{pid}", "12346", "12345" },
	{ "LeadingBlanks", { " \t{pid}", " 7", " 8" }, ok, "{pid}", "7", "8" },
	{ "LeadingPlus", { "+{pid}", "+8", "+9" }, ok, "{pid}", "8", "9" },
	{ "LeadingZeros", { "00{pid}", "009", "0010" }, ok, "{pid}", "9", "10" },
	{ "TrailingLetters", { "{pid}abc", "10xyz", "11q" }, ok, "{pid}", "10", "11" },
	{ "RacerIdOne", { "{pid}", "1", "2" }, ok, "{pid}", "1", "2" },
	{ "RacerIdNoDigits", { "{pid}", "junk", "5" }, no_other_thread, "{pid}", "0", "5" },
	{ "RacerIdZero", { "{pid}", "0", "5" }, no_other_thread, "{pid}", "0", "5" },
	{ "RivalIdZero", { "{pid}", "5", "0" }, no_other_thread, "{pid}", "5", "0" },
	{ "RacerIdNegative", { "{pid}", "-7", "5" }, no_other_thread, "{pid}", "-7", "5" },
	{ "RivalIdNegative", { "{pid}", "5", "-7" }, no_other_thread, "{pid}", "5", "-7" },
	{ "RacerIdIsOwnId", { "{pid}", "{pid}", "5" }, no_other_thread, "{pid}", "{pid}", "5" },
	{ "RivalIdIsOwnId", { "{pid}", "5", "{pid}" }, no_other_thread, "{pid}", "5", "{pid}" },
	{ "RacersShareAnId", { "{pid}", "5", "5" }, no_other_thread, "{pid}", "5", "5" },
	{ "RacerIdIsMainIdGiven", { "5", "5", "6" }, no_other_thread, "5", "5", "6" },
	{ "ArgumentsSwapped", { "5", "{pid}", "6" }, fail, "5", "{pid}", "6" },
	{ "Zero", { "0", "5", "6" }, fail, "0", "5", "6" },
	{ "NoDigits", { "abc", "5", "6" }, fail, "0", "5", "6" },
	{ "Negated", { "-{pid}", "5", "6" }, fail, "-{pid}", "5", "6" },
	{ "DigitsAppended", { "{pid}0", "5", "6" }, fail, "{pid}0", "5", "6" },
	{ "JustAboveRange", { "2147483648", "5", "6" }, fail, "2147483647", "5", "6" },
	// Keeping the low 32 bits of this value would turn it into the ID.
	{ "WrapsToOwnId", { "{pid+2^32}", "5", "6" }, fail, "2147483647", "5", "6" },
	{ "TwoArguments", { "{pid}", "5" }, refused, nullptr },
	{ "FourArguments", { "{pid}", "5", "6", "7" }, refused, nullptr },
};

// What a verifier writes for a case that names no other thread, or for the
// wrong number of arguments: each shape of arguments states its own, which
// the tables below take as written here, not from the declarations.
struct argument_shape {
	const char *arguments;       // as a check declares them
	const verifier_case *cases;
	size_t count;
	// The refusal's "no other thread" report after "NAME: ", {main},
	// {former} and {rival} the IDs as parsed; and how the refusal of a
	// wrong argument count names what it expected.
	const char *no_other_thread;
	const char *said;
};

const argument_shape shapes[] = {
	{ "THREAD-ID", tid_cases, std::size(tid_cases), nullptr, nullptr },
	{ "MAIN-THREAD-ID FORMER-THREAD-ID", nonleader_cases, std::size(nonleader_cases),
	  "former thread ID {former} must be above 0 and differ from the main thread's {main}",
	  "two thread IDs" },
	{ "MAIN-THREAD-ID RACER-THREAD-ID RIVAL-THREAD-ID", race_cases, std::size(race_cases),
	  "racer thread IDs {former} and {rival} must be above 0 and differ from each other "
	  "and from the main thread's {main}",
	  "three thread IDs" },
};

// A check whose verifier, run by hand, writes another check's verdicts:
// exec-ptrace-check's is the traced new image's half, exec-nonleader-check's
// verifier, whose OK line its tracer reads and never passes on.
const struct {
	const char *check, *verdicts_of;
} borrowed_verdicts[] = {
	{ "exec-ptrace-check", "exec-nonleader-check" },
};

const argument_shape *shape_of(const check &k)
{
	for (const argument_shape &s : shapes)
		if (std::string(k.declared->arguments) == s.arguments)
			return &s;
	return nullptr;
}

const check &verdicts_of(const check &k)
{
	for (const auto &b : borrowed_verdicts)
		if (std::string(k.name) == b.check)
			return check_named(b.verdicts_of);
	return k;
}

// What the verifier writes for a case, run as process pid: its OK line or
// its FAIL line as declared, the process and the thread it found the
// child's own, the IDs it parsed where the form names them.
std::string expected_verdict(const check &k, const verifier_case &c, pid_t pid)
{
	const argument_shape *shape = shape_of(k);
	std::string id = std::to_string(pid);
	auto parsed = [pid](const char *value) {
		return value == nullptr ? std::string() : with_pid(value, pid);
	};
	auto value_of = [&](const std::string &name) -> std::string {
		if (name == "pid" || name == "tid")
			return id;
		if (name == "main")
			return parsed(c.main_id);
		if (name == "thread" || name == "former")
			return parsed(c.former_id);
		if (name == "rival")
			return parsed(c.rival_id);
		if (name == "more")
			return "";
		ADD_FAILURE() << "no value for {" << name << "} in verifier_test.cpp";
		return "{" + name + "}";
	};
	const check &says = verdicts_of(k);
	switch (c.want) {
	case ok:
		return form_with(says.declared->ok_form, value_of) + "\n";
	case fail:
		return form_with(says.declared->fail_form, value_of) + "\n";
	case no_other_thread:
		return std::string(k.name) + ": " + form_with(shape->no_other_thread, value_of) +
		    ": nothing to check\n";
	case refused:
		return std::string(k.name) + ": expected no arguments or " + shape->said +
		    " (argument count " + std::to_string(c.args.size() + 1) +
		    "): nothing to check\n";
	}
	return "";
}

// Every check whose verifier takes one of the shapes of arguments above
// meets every case of its shape.
std::vector<check_row<verifier_case>> verifier_rows()
{
	std::vector<check_row<verifier_case>> rows;
	for (const check &k : checks())
		if (const argument_shape *shape = shape_of(k))
			for (size_t i = 0; i < shape->count; i++)
				rows.push_back({ &k, shape->cases[i] });
	return rows;
}

class VerifierTest : public ProgramTest<check_row<verifier_case>> {};

TEST_P(VerifierTest, GivesVerdictOnStderrOnly)
{
	const verifier_case &c = GetParam().c;
	child_spec job;
	job.file = program();
	job.argv = { job.file };
	job.argv.insert(job.argv.end(), c.args.begin(), c.args.end());

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	ASSERT_FALSE(r.timed_out) << "could not run: no verdict in time";

	EXPECT_EQ(r.err, expected_verdict(chk(), c, r.pid));
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), c.want == ok ? "exit 0" : "exit 1");
}

// A check whose verifier takes none of the shapes above has a suite of its
// own for its arguments, named here; any other check is a defect of this
// table, not a check without verifier cases.
const struct {
	const char *check, *suite;
} own_suites[] = {
	{ "exec-signals-check", "signals_test.cpp" },
};

TEST(VerifierTableTest, EveryCheckHasItsCases)
{
	for (const check &k : checks()) {
		bool own = false;
		for (const auto &o : own_suites)
			own = own || std::string(k.name) == o.check;
		EXPECT_TRUE(shape_of(k) != nullptr || own)
		    << k.name << " declares arguments \"" << k.declared->arguments
		    << "\", which no table of verifier_test.cpp takes";
		EXPECT_FALSE(shape_of(k) != nullptr && own)
		    << k.name << " is both in a table and named as tested elsewhere";
	}
}

INSTANTIATE_TEST_SUITE_P(Arguments, VerifierTest, testing::ValuesIn(verifier_rows()),
    row_name<verifier_case>);

} // namespace
