// Runs the command-line cases against one build of every check:
//   exec_checks_cli_tests [gtest flags] [--program=NAME=PATH ...]
//       [--binfmt=CONF | --emulator=QEMU]
// --program names the build of the check NAME to run (by default each
// check's native build).
// --binfmt names a binfmt_misc registration line (Debian's qemu-user-static
// ships them in /usr/lib/binfmt.d). The program re-executes itself, so the
// kernel itself must hand a foreign image to its emulator each time; the
// registration is made in a private user and mount namespace, which Linux
// 6.7 and later give a binfmt_misc of its own, so that the machine's own
// settings are never touched.
//
// --emulator runs a program of the machine's own processor under qemu-user
// (qemu-x86_64-static, qemu-i386-static). Debian registers no emulator for
// the native processor, and one matching the ELF header would match the
// emulator too, which is itself such a program. So the program is run
// through a symbolic link whose name ends in ".qemu-user", and the
// registration matches that extension only: every exec of the program,
// including its own re-exec through that name, goes to the emulator, and
// the emulator itself runs natively. Started as "QEMU PROGRAM" instead, the
// emulator would run only the launcher, and the re-exec would bypass it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "child.h"

namespace {

bool write_file(const std::string &path, const std::string &text, std::string &why)
{
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
		why = "cannot write " + path + ": " + strerror(errno);
		if (fd >= 0)
			close(fd);
		return false;
	}
	close(fd);
	return true;
}

// Enters a new user and mount namespace with its own binfmt_misc and
// registers the line in conf there; on failure says why.
bool register_emulator(const std::string &conf, std::string &why)
{
	std::ifstream in(conf);
	std::string line;
	if (!std::getline(in, line) || line.empty()) {
		why = "no binfmt_misc registration in " + conf +
		    " (is qemu-user-static installed?)";
		return false;
	}
	uid_t uid = getuid();
	gid_t gid = getgid();
	if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
		why = std::string("cannot make a user and mount namespace: ") + strerror(errno);
		return false;
	}
	if (!write_file("/proc/self/setgroups", "deny", why) ||
	    !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", why) ||
	    !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", why))
		return false;
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
	    mount("binfmt_misc", "/proc/sys/fs/binfmt_misc", "binfmt_misc", 0, nullptr) != 0) {
		why = std::string("cannot mount a private binfmt_misc "
		    "(Linux 6.7 or later is needed): ") + strerror(errno);
		return false;
	}
	return write_file("/proc/sys/fs/binfmt_misc/register", line, why);
}

// Registers emulator for files named *.qemu-user, in a private binfmt_misc as
// above, and points each check's build under test at such a name in dir.
bool register_native_emulator(const std::string &emulator, const std::string &dir,
    std::string &why)
{
	if (access(emulator.c_str(), X_OK) != 0) {
		why = emulator + " is not installed (Debian package qemu-user-static)";
		return false;
	}
	if (dir.empty()) {
		why = "could not make a temporary directory";
		return false;
	}
	std::vector<std::pair<const check *, std::string>> links;
	for (const check &c : checks()) {
		std::string link = dir + "/" +
		    std::filesystem::path(program_path(c)).filename().string() + ".qemu-user";
		if (symlink(program_path(c).c_str(), link.c_str()) != 0) {
			why = "cannot make " + link + ": " + strerror(errno);
			return false;
		}
		links.emplace_back(&c, link);
	}
	// P: the program keeps its own argv[0]; O and F: the emulator opens
	// the file, whatever its permissions inside the namespace.
	std::string conf = dir + "/registration";
	std::ofstream(conf) << ":exec-tid-check-qemu-user:E::qemu-user::" << emulator
			    << ":POF\n";
	if (!register_emulator(conf, why))
		return false;
	for (const auto &[c, link] : links)
		set_program_path(c->name, link);
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	testing::InitGoogleTest(&argc, argv);
	std::string binfmt, emulator;
	for (int i = 1; i < argc; i++) {
		std::string arg = argv[i];
		size_t eq = arg.find('=', 10);
		if (starts_with(arg, "--program=") && eq != std::string::npos) {
			std::string name = arg.substr(10, eq - 10);
			bool known = false;
			for (const check &c : checks())
				known = known || name == c.name;
			if (!known) {
				fprintf(stderr, "%s: no check named %s\n", argv[0], name.c_str());
				return 2;
			}
			set_program_path(name, arg.substr(eq + 1));
		} else if (starts_with(arg, "--binfmt=")) {
			binfmt = arg.substr(9);
		} else if (starts_with(arg, "--emulator=")) {
			emulator = arg.substr(11);
		} else {
			fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
			return 2;
		}
	}
	// Only once the programs are known: the emulator is registered for it.
	std::unique_ptr<temp_dir> links; // the emulated program's name, for the whole run
	std::string why;
	if (!binfmt.empty() || !emulator.empty())
		set_under_qemu_user();
	if (!binfmt.empty() && !register_emulator(binfmt, why))
		set_unrunnable_reason("no emulator for it: " + why);
	if (!emulator.empty()) {
		links = std::make_unique<temp_dir>();
		if (!register_native_emulator(emulator, links->path(), why))
			set_unrunnable_reason("cannot run it under qemu-user: " + why);
	}
	return RUN_ALL_TESTS();
}
