#include "verdict.h"

#include <regex>

// Built once for each program; EXEC_CHECK_NONLEADER selects the companion's.
#ifdef EXEC_CHECK_NONLEADER
static const char *const ok_form = R"(OK: exec from thread (\d+) runs as Parent PID (\d+))";
static const char *const fail_form =
    R"(FAIL: exec from thread 1 runs as thread (\d+) of process (\d+), not as Parent PID 0)";
#else
static const char *const ok_form = R"(OK: Parent PID (\d+) == Parent PID (\d+))";
static const char *const fail_form = R"(FAIL: Parent PID 0 != Parent PID (\d+)())";
#endif

std::string ok_verdict_pid(const std::string &line)
{
	static const std::regex ok(ok_form);
	std::smatch m;
	if (!std::regex_match(line, m, ok))
		return "";
#ifdef EXEC_CHECK_NONLEADER
	// The exec'ing thread had an ID of its own.
	return m[1] != m[2] ? m[2].str() : "";
#else
	return m[1] == m[2] ? m[1].str() : "";
#endif
}

std::string ok_verdict_pattern(const std::string &pid)
{
#ifdef EXEC_CHECK_NONLEADER
	return "OK: exec from thread [0-9]+ runs as Parent PID " + pid;
#else
	return "OK: Parent PID " + pid + " == Parent PID " + pid;
#endif
}

std::vector<std::string> failing_verifier_args()
{
#ifdef EXEC_CHECK_NONLEADER
	// A former ID that some other thread could have had.
	return { "0", "1" };
#else
	return { "0" };
#endif
}

std::string failing_verdict_pid(const std::string &line)
{
	static const std::regex fail(fail_form);
	std::smatch m;
	return std::regex_match(line, m, fail) ? m[1].str() : "";
}
