// Runs of a check with a library preloaded into it, and the cases that make
// one of its set-up calls fail, for the tests of every check.
#ifndef EXEC_CHECKS_TESTS_PRELOAD_H
#define EXEC_CHECKS_TESTS_PRELOAD_H

#include <string.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child.h"

// Param is the check, or a row of a table against one check.
template <typename Param>
class PreloadTest : public ProgramTest<Param> {
protected:
	void SetUp() override
	{
		ProgramTest<Param>::SetUp();
		if (this->IsSkipped() || this->HasFatalFailure())
			return;
		if (!is_dynamic_program(this->program()))
			SKIP_OR_FAIL(this->program() +
			    " is not dynamically linked: LD_PRELOAD cannot reach it");
	}

	child_result run_with(const char *library, std::vector<std::string> env)
	{
		child_spec job;
		job.file = this->program();
		job.argv = { job.file };
		job.env = std::move(env);
		job.env.push_back(std::string("LD_PRELOAD=") + library);
		// A sanitizer runtime wants to be loaded first; the shims
		// only stand in for C library calls, so let it come second.
		job.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
		job.timeout_ms = 5000;
		return run_child(job);
	}
};

// out with "{progress}" at its start replaced by k's progress lines, and
// "{check}" by its name.
inline std::string with_progress(const check &k, const std::string &out)
{
	const std::string token = "{progress}";
	if (out.compare(0, token.size(), token) == 0)
		return for_check(k, k.progress + out.substr(token.size()));
	return for_check(k, out);
}

// The nth call of call in an image fails with error (tests/fixtures/
// fault_inject.c); the check must print out and err and exit 1. "{check}"
// in either stands for the check's name, and "{progress}" at the start of
// out for its progress lines. Most reports are the call's name, then its error's text: err null.
struct fault_case {
	const char *name;
	const char *call;
	int nth;
	int error;
	const char *out;
	const char *err = nullptr;
	const char *missing = ""; // a call that fails with ENOSYS every time
};

class FaultInjectionTest : public PreloadTest<check_row<fault_case>> {
protected:
	// Runs the check with the case's fault injected and expects the
	// report, the progress lines before it (or, where threads still
	// start as another fails, any first part of them) and status 1.
	void expect_reported(const char *fault_library, bool some_progress = false)
	{
		const fault_case &c = GetParam().c;
		const check &k = chk();
		child_result r = run_with(fault_library, {
			std::string("FAULT_CALL=") + c.call,
			"FAULT_NTH=" + std::to_string(c.nth),
			"FAULT_ERRNO=" + std::to_string(c.error),
			std::string("FAULT_MISSING=") + c.missing,
		});
		ASSERT_EQ(r.exec_errno, 0) << "could not run: " << describe(r);
		// A timeout here is the failure that matters most: the
		// program re-executing itself without end, or a sleeper left
		// to wake.
		EXPECT_EQ(describe(r), "exit 1");
		if (some_progress)
			EXPECT_EQ(std::string(k.progress).compare(0, r.out.size(), r.out), 0)
			    << "stdout: " << r.out;
		else
			EXPECT_EQ(r.out, with_progress(k, c.out));
		EXPECT_EQ(r.err, c.err != nullptr ? for_check(k, c.err) :
		    std::string(c.call) + "\n: " + strerror(c.error) + "\n");
	}
};

#endif
