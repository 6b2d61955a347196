/*
 * Reads the log in one pass, holding each thread's cut-off start until its resumed line arrives; a
 * split call gives two events, first the start, then the whole.
 */
#include "strace_log.h"

#include <fstream>
#include <map>
#include <regex>

std::vector<strace_event> read_strace_log(const std::string &path)
{
	static const std::regex form(R"(^(\d+)\s+(.*)$)");
	static const std::regex resumed(R"(^<\.\.\. \w+ resumed>(.*)$)");
	static const std::regex superseded(R"(^\+\+\+ superseded by execve in pid (\d+) \+\+\+$)");
	const std::string cut = " <unfinished ...>";
	std::vector<strace_event> events;
	std::map<long, std::string> pending;
	std::ifstream in(path);
	std::string line;
	std::smatch m;
	while (std::getline(in, line)) {
		if (!std::regex_match(line, m, form))
			continue;
		strace_event e{ std::stol(m[1]), m[2] };
		std::string text = e.call;
		if (std::regex_match(text, m, superseded)) {
			// The exec'ing thread's unfinished execve now belongs to
			// the main thread, which is where it ends.
			long former = std::stol(m[1]);
			if (pending.count(former) != 0) {
				pending[e.pid] = pending[former];
				pending.erase(former);
			}
		} else if (std::regex_match(text, m, resumed) && pending.count(e.pid) != 0) {
			// "read(3, <unfinished ...>" is held as "read(3,"; a later "<... read resumed>7) = 0"
			// makes "read(3,7) = 0".
			e.call = pending[e.pid] + m[1].str();
			e.resumed = true;
			pending.erase(e.pid);
		}
		// Tested after the rejoining, so a call cut again is held with all its text so far.
		if (e.call.size() >= cut.size() &&
		    e.call.compare(e.call.size() - cut.size(), cut.size(), cut) == 0) {
			e.call.erase(e.call.size() - cut.size());
			e.unfinished = true;
			pending[e.pid] = e.call;
		}
		events.push_back(e);
	}
	return events;
}

bool is_exec_call(const std::string &call)
{
	// Searching back from position 0 can match only at the start.
	return call.rfind("execve(", 0) == 0 || call.rfind("execveat(", 0) == 0;
}

// delay_enter counts in microseconds.
const char *const exec_calls_held = "inject=execve,execveat:delay_enter=1000000:when=1";
