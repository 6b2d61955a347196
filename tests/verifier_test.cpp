// A check's verifier says OK, and ends with status 0, exactly when its
// arguments read as its own IDs; any other value is a FAIL naming them, in
// the check's declared forms. Its cases go by the arguments it declares:
// one thread ID, read as strtol reads it, of which only the first argument
// is read; the main thread's ID and the exec'ing thread's former ID,
// refusing a former ID that no other thread could have had (0, or the main
// thread's own) and any other argument count; or the main thread's ID and
// two racers' former IDs, refusing racers that no two other threads could
// have been (an ID of 0, the main thread's own, or one ID for both). The
// verifiers that take more than one argument take each ID strictly, as a
// whole decimal number in range: anything else names nothing to check
// (junk_cases, against every such check).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>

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
	{ "LeadingZeros", { "00{pid}", "009" }, ok, "{pid}", "9" },
	{ "FormerIdOne", { "{pid}", "1" }, ok, "{pid}", "1" },
	// No thread has these IDs, or the main thread had it: nothing to
	// compare, whatever the main thread's ID.
	{ "FormerIdZero", { "{pid}", "0" }, no_other_thread, "{pid}", "0" },
	{ "FormerIdIsOwnId", { "{pid}", "{pid}" }, no_other_thread, "{pid}", "{pid}" },
	{ "FormerIdIsMainIdGiven", { "5", "5" }, no_other_thread, "5", "5" },
	{ "ArgumentsSwapped", { "1", "{pid}" }, fail, "1", "{pid}" },
	{ "Zero", { "0", "5" }, fail, "0", "5" },
	{ "DigitsAppended", { "{pid}0", "5" }, fail, "{pid}0", "5" },
	// The largest whole number in range is an ID, if no one's.
	{ "LargestInRange", { "2147483647", "5" }, fail, "2147483647", "5" },
	{ "FormerIdLargestInRange", { "{pid}", "2147483647" }, ok, "{pid}", "2147483647" },
	{ "OneArgument", { "{pid}" }, refused, nullptr, nullptr },
	{ "ThreeArguments", { "{pid}", "5", "extra" }, refused, nullptr, nullptr },
	{ "FourArguments", { "{pid}", "5", "6", "7" }, refused, nullptr, nullptr },
};

// The child is the main thread: any two other IDs name a race it may have
// won, and its own ID as either racer's, or one ID for both, names none.
const verifier_case race_cases[] = {
	{ "OwnId", { "{pid}", "12345", "12346" }, ok, "{pid}", "12345", "12346" },
	{ "WinnerEitherOrder", { "{pid}", "12346", "12345" }, ok, "{pid}", "12346", "12345" },
	{ "LeadingZeros", { "00{pid}", "009", "0010" }, ok, "{pid}", "9", "10" },
	{ "RacerIdOne", { "{pid}", "1", "2" }, ok, "{pid}", "1", "2" },
	{ "RacerIdZero", { "{pid}", "0", "5" }, no_other_thread, "{pid}", "0", "5" },
	{ "RivalIdZero", { "{pid}", "5", "0" }, no_other_thread, "{pid}", "5", "0" },
	{ "RacerIdIsOwnId", { "{pid}", "{pid}", "5" }, no_other_thread, "{pid}", "{pid}", "5" },
	{ "RivalIdIsOwnId", { "{pid}", "5", "{pid}" }, no_other_thread, "{pid}", "5", "{pid}" },
	{ "RacersShareAnId", { "{pid}", "5", "5" }, no_other_thread, "{pid}", "5", "5" },
	{ "RacerIdIsMainIdGiven", { "5", "5", "6" }, no_other_thread, "5", "5", "6" },
	{ "ArgumentsSwapped", { "5", "{pid}", "6" }, fail, "5", "{pid}", "6" },
	{ "Zero", { "0", "5", "6" }, fail, "0", "5", "6" },
	{ "DigitsAppended", { "{pid}0", "5", "6" }, fail, "{pid}0", "5", "6" },
	{ "LargestInRange", { "2147483647", "5", "6" }, fail, "2147483647", "5", "6" },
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
	{ "exec-timers-check", "timers_test.cpp" },
	{ "exec-robust-check", "robust_test.cpp" },
	{ "exec-children-check", "children_test.cpp" },
	{ "exec-identity-check", "identity_test.cpp" },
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

// Text that is no whole decimal number in range, in place of one ID: what
// the launcher never writes, and what strtol would read as some number
// all the same.
struct junk_case {
	const char *name;
	const char *text; // {pid} tokens stand for the child's ID
};

const junk_case junk_cases[] = {
	{ "LeadingBlanks", " \t{pid}" },
	{ "LeadingPlus", "+{pid}" },
	{ "TrailingLetters", "{pid}abc" },
	{ "TrailingBlank", "{pid} " },
	{ "Empty", "" },
	{ "NoDigits", "junk" },
	{ "SignAndBlanksOnly", " -" },
	{ "Negated", "-{pid}" },
	{ "Negative", "-7" },
	{ "Hexadecimal", "0x10" },
	{ "JustAboveRange", "2147483648" },
	{ "FarAboveRange", "99999999999999999999" },
	{ "JustBelowRange", "-2147483649" },
	{ "FarBelowRange", "-99999999999999999999" },
	// Keeping the low 32 bits of this value would turn it into the ID.
	{ "WrapsToOwnId", "{pid+2^32}" },
};

// One junk text in place of one ID argument of a check's failing
// arguments, the others as declared.
struct junk_row {
	const check *of;
	size_t at;             // which argument, from 0
	std::string argument;  // its name in the usage line
	junk_case c;
};

void PrintTo(const junk_row &row, std::ostream *os)
{
	*os << row.of->name << " " << row.argument << " " << row.c.name;
}

std::vector<std::string> words_of(const char *text)
{
	std::vector<std::string> words;
	std::istringstream in(text);
	for (std::string w; in >> w;)
		words.push_back(w);
	return words;
}

// Every check whose verifier takes its IDs strictly: those that say their
// arguments (arguments_said), the ones of more than one. Each argument
// whose usage name ends in "-ID" is an ID.
std::vector<junk_row> junk_rows()
{
	std::vector<junk_row> rows;
	for (const check &k : checks()) {
		if (k.declared->arguments_said == nullptr)
			continue;
		std::vector<std::string> names = words_of(k.declared->arguments);
		for (size_t i = 0; i < names.size(); i++)
			if (names[i].size() > 3 && names[i].compare(names[i].size() - 3, 3, "-ID") == 0)
				for (const junk_case &c : junk_cases)
					rows.push_back({ &k, i, names[i], c });
	}
	return rows;
}

class JunkArgumentTest : public testing::TestWithParam<junk_row> {
protected:
	const check &chk() const { return *GetParam().of; }
	std::string program() const { return program_path(chk()); }
	void SetUp() override
	{
		if (!unrunnable_reason().empty())
			SKIP_OR_FAIL("cannot run " + program() + ": " + unrunnable_reason());
	}
};

// Not a verdict: the argument names nothing to check, said by its name.
TEST_P(JunkArgumentTest, IsRefusedNamingTheArgument)
{
	const junk_row &row = GetParam();
	std::vector<std::string> args = words_of(chk().declared->failing_arguments);
	ASSERT_LT(row.at, args.size()) << "failing_arguments of " << chk().name;
	args[row.at] = row.c.text;
	child_spec job;
	job.file = program();
	job.argv = { job.file };
	job.argv.insert(job.argv.end(), args.begin(), args.end());

	child_result r = run_child(job);
	ASSERT_EQ(r.exec_errno, 0) << "could not run " << job.file << ": " << describe(r);
	ASSERT_FALSE(r.timed_out) << "could not run: no verdict in time";

	EXPECT_EQ(r.err, std::string(chk().name) + ": " + row.argument + " \"" +
	    with_pid(row.c.text, r.pid) + "\" is not a whole decimal number from 0 to "
	    "2147483647: nothing to check\n");
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(describe(r), "exit 1");
}

TEST(JunkArgumentTableTest, CoversEveryCheckWithStrictIds)
{
	std::vector<junk_row> rows = junk_rows();
	for (const check &k : checks()) {
		size_t count = 0;
		for (const junk_row &row : rows)
			count += row.of == &k;
		if (k.declared->arguments_said != nullptr)
			EXPECT_GE(count, 2 * std::size(junk_cases)) << k.name << ": two IDs at least";
		else
			EXPECT_EQ(count, 0u) << k.name << " reads its ID as strtol does";
	}
}

INSTANTIATE_TEST_SUITE_P(Arguments, JunkArgumentTest, testing::ValuesIn(junk_rows()),
    [](const testing::TestParamInfo<junk_row> &info) {
	    std::string name = test_name_of(*info.param.of) + "_" + info.param.argument + "_" +
		info.param.c.name;
	    for (char &ch : name)
		    if (ch == '-')
			    ch = '_';
	    return name;
    });

} // namespace
