# SPDX-License-Identifier: MIT
#
# The hardening a Debian build gives a program (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all): fortified C library calls, a
# strong stack protector, stack clash probes, control-flow protection where
# the processor has it, a position-independent executable and read-only
# relocations bound at start.
#
#   exec_checks_harden(TARGET...)
#
# compiles each target so, and links each executable among them so. A
# statically linked program stays a plain static executable rather than a
# static PIE: it is the build that goes into initramfs images, containers and
# foreign emulators, and the form every loader and emulator handles the same
# way is worth more to a program that reads no input than a random load
# address. What a static PIE would also have given it, an unwinder that
# finds its entries through the eh-frame header rather than sorting them
# all, it gets as a plain static executable (see EXEC_CHECKS_STATIC in
# CMakeLists.txt).

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(EXEC_CHECKS_HARDEN
	"Compile and link the program with Debian's default hardening" ON)

check_pie_supported(LANGUAGES C CXX)

# What protects indirect branches differs by processor: x86 has CET,
# 64-bit Arm has BTI and pointer authentication; others have none.
check_cxx_compiler_flag(-fcf-protection EXEC_CHECKS_HAVE_CF_PROTECTION)
check_cxx_compiler_flag(-mbranch-protection=standard EXEC_CHECKS_HAVE_BRANCH_PROTECTION)

function(exec_checks_harden)
	# The sanitizers check more than the hardening protects, and fortified
	# calls would hide some accesses from them.
	if(NOT EXEC_CHECKS_HARDEN OR EXEC_CHECKS_SANITIZE)
		return()
	endif()
	set(flags
		-Wformat -Werror=format-security
		-fstack-protector-strong
		-fstack-clash-protection)
	if(EXEC_CHECKS_HAVE_CF_PROTECTION)
		list(APPEND flags -fcf-protection)
	elseif(EXEC_CHECKS_HAVE_BRANCH_PROTECTION)
		list(APPEND flags -mbranch-protection=standard)
	endif()
	foreach(target IN LISTS ARGN)
		# Fortified calls need the optimiser to know object sizes; the
		# C library warns, and under CI fails the build, without it.
		target_compile_options(${target} PRIVATE ${flags}
			$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
		if(EXEC_CHECKS_STATIC)
			set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
		else()
			set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
		endif()
		get_target_property(type ${target} TYPE)
		if(type STREQUAL "EXECUTABLE")
			target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
		endif()
	endforeach()
endfunction()
