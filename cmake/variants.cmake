# SPDX-License-Identifier: MIT
# Other builds of the program, each made by a sub-build of this project and
# tested by the command-line suite:
# - static, one per Debian release architecture, named as Debian names it
#   (and as the release binaries are): amd64 i386 arm64 armel armhf mips64el
#   ppc64el riscv64 s390x. Each is linked with musl, whose start costs a
#   static program a fraction of glibc's (no CPU-feature probing, no
#   per-thread set-up the checks do not use), through Debian's musl-dev for
#   the architecture (package musl-dev:<arch>) around its gcc, the native
#   compiler or the cross compiler (package g++-<triplet>). riscv64 is linked
#   with glibc: Debian 12 has no riscv64 packages, musl-dev's among them.
#   i386 runs natively on an x86_64 kernel; the rest run under qemu-user.
# - clang: the native processor with clang, linked dynamically as the
#   default build is.
# - glibc: the native processor with glibc, static, as the release files
#   were linked before they took musl.
#
# An architecture's programs are the release files: stripped, named
# <program>-<version>-<architecture>, in dist/ with their debug information
# beside them and a SHA256SUMS, so that what the matrix tests is what ships.
#
# EXEC_CHECKS_DIST_DIR and EXEC_CHECKS_DIST_ARCHES name those files.
# For each variant V this sets EXEC_CHECKS_V_PROGRAM (exec-tid-check),
# EXEC_NONLEADER_CHECK_V_PROGRAM (exec-nonleader-check),
# EXEC_CHECKS_V_PROGRAM_<program> for each of EXEC_CHECKS_RELEASE_PROGRAMS,
# EXEC_CHECKS_V_QEMU
# (qemu-user's name for the processor, for an architecture),
# EXEC_CHECKS_V_STATIC (whether it is linked statically),
# EXEC_CHECKS_V_LIBC (musl or glibc) and, for one
# this machine cannot run natively, EXEC_CHECKS_V_BINFMT (Debian's
# registration line for its emulator). A variant whose compiler is missing
# gets EXEC_CHECKS_V_MISSING instead.

include(ExternalProject)

# Debian architecture, GNU triplet of its cross compiler, qemu-user's name,
# musl's triplet (its toolchain file and wrapper; - for none, glibc).
set(exec_checks_architectures
	amd64:x86_64-linux-gnu:x86_64:x86_64-linux-musl
	i386:i686-linux-gnu:i386:i386-linux-musl
	arm64:aarch64-linux-gnu:aarch64:aarch64-linux-musl
	armel:arm-linux-gnueabi:arm:arm-linux-musleabi
	armhf:arm-linux-gnueabihf:arm:arm-linux-musleabihf
	mips64el:mips64el-linux-gnuabi64:mips64el:mips64el-linux-musl
	ppc64el:powerpc64le-linux-gnu:ppc64le:powerpc64le-linux-musl
	riscv64:riscv64-linux-gnu:riscv64:-
	s390x:s390x-linux-gnu:s390x:s390x-linux-musl)
# Those an x86_64 kernel runs without an emulator.
set(exec_checks_x86_64_runs amd64 i386)

# The machine's own Debian architecture, built with the native compiler.
execute_process(COMMAND dpkg --print-architecture
	OUTPUT_VARIABLE EXEC_CHECKS_HOST_ARCH
	OUTPUT_STRIP_TRAILING_WHITESPACE
	ERROR_QUIET)
if(NOT EXEC_CHECKS_HOST_ARCH)
	foreach(entry IN LISTS exec_checks_architectures)
		string(REPLACE ":" ";" fields ${entry})
		list(GET fields 2 qemu)
		if(qemu STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
			list(GET fields 0 EXEC_CHECKS_HOST_ARCH)
		endif()
	endforeach()
endif()

# Build, toolchain file (- for the native compiler), compiler it needs,
# Debian package of that compiler, C library.
set(exec_checks_builds
	clang:clang:clang++:clang:glibc
	glibc:-:-:-:glibc)

set(exec_checks_names "")
foreach(entry IN LISTS exec_checks_architectures)
	string(REPLACE ":" ";" fields ${entry})
	list(GET fields 0 arch)
	list(APPEND exec_checks_names ${arch})
	list(GET fields 1 exec_checks_${arch}_triplet)
	list(GET fields 2 exec_checks_${arch}_qemu)
	list(GET fields 3 musl)
	set(triplet ${exec_checks_${arch}_triplet})
	# The cross compiler's g++ brings the C++ compiler proper, which
	# musl's C driver runs for the C++ sources.
	set(exec_checks_${arch}_compiler ${triplet}-g++)
	set(exec_checks_${arch}_package g++-${triplet})
	if(musl STREQUAL "-")
		set(exec_checks_${arch}_libc glibc)
		if(arch STREQUAL EXEC_CHECKS_HOST_ARCH)
			set(exec_checks_${arch}_toolchain -)
		else()
			set(exec_checks_${arch}_toolchain ${triplet})
		endif()
	else()
		set(exec_checks_${arch}_libc musl)
		set(exec_checks_${arch}_toolchain ${musl})
		list(APPEND exec_checks_${arch}_compiler ${musl}-gcc)
		list(APPEND exec_checks_${arch}_package
			"musl-dev:${arch}, with the architecture added to dpkg (dpkg --add-architecture ${arch})")
	endif()
	set(exec_checks_${arch}_static ON)
	set(exec_checks_${arch}_released ON)
endforeach()
foreach(entry IN LISTS exec_checks_builds)
	string(REPLACE ":" ";" fields ${entry})
	list(GET fields 0 build)
	list(APPEND exec_checks_names ${build})
	list(GET fields 1 exec_checks_${build}_toolchain)
	list(GET fields 2 exec_checks_${build}_compiler)
	list(GET fields 3 exec_checks_${build}_package)
	list(GET fields 4 exec_checks_${build}_libc)
	set(exec_checks_${build}_qemu "")
	set(exec_checks_${build}_static ON)
	set(exec_checks_${build}_released OFF)
endforeach()
set(exec_checks_clang_static OFF)

set(exec_checks_dist_dir ${CMAKE_BINARY_DIR}/dist)
set(exec_checks_dist_files "")
set(exec_checks_dist_variants "")
set(EXEC_CHECKS_DIST_ARCHES "")
foreach(variant IN LISTS EXEC_CHECKS_VARIANTS)
	if(NOT variant IN_LIST exec_checks_names)
		list(JOIN exec_checks_names ", " known)
		message(FATAL_ERROR "unknown variant '${variant}' in EXEC_CHECKS_VARIANTS "
			"(one of ${known})")
	endif()
	set(qemu ${exec_checks_${variant}_qemu})
	set(compiler ${exec_checks_${variant}_compiler})
	set(released ${exec_checks_${variant}_released})

	set(binfmt "")
	if(NOT released)
	elseif(EXEC_CHECKS_HOST_ARCH STREQUAL "amd64" AND variant IN_LIST exec_checks_x86_64_runs)
	elseif(variant STREQUAL EXEC_CHECKS_HOST_ARCH)
	else()
		set(binfmt /usr/lib/binfmt.d/qemu-${qemu}.conf)
	endif()

	set(toolchain "")
	if(NOT exec_checks_${variant}_toolchain STREQUAL "-")
		set(missing "")
		foreach(program package IN ZIP_LISTS compiler exec_checks_${variant}_package)
			find_program(EXEC_CHECKS_${variant}_COMPILER_${program} ${program})
			if(NOT EXEC_CHECKS_${variant}_COMPILER_${program})
				list(APPEND missing "${program} is not installed (Debian package ${package})")
			endif()
		endforeach()
		if(missing)
			list(JOIN missing "; " EXEC_CHECKS_${variant}_MISSING)
			message(STATUS "variant ${variant}: ${EXEC_CHECKS_${variant}_MISSING}")
			continue()
		endif()
		set(toolchain -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/${exec_checks_${variant}_toolchain}.cmake)
	endif()

	set(dir ${CMAKE_BINARY_DIR}/variants/${variant})
	set(dist_args "")
	set(products "")
	foreach(program IN LISTS EXEC_CHECKS_RELEASE_PROGRAMS)
		if(released)
			set(path ${exec_checks_dist_dir}/${program}-${PROJECT_VERSION}-${variant})
			list(APPEND exec_checks_dist_files ${path} ${path}.debug)
			list(APPEND products ${path} ${path}.debug)
		else()
			set(path ${dir}/${program})
			list(APPEND products ${path})
		endif()
		set(EXEC_CHECKS_${variant}_PROGRAM_${program} ${path})
	endforeach()
	if(released)
		# Paths in the debug information name the release, not this
		# machine's directories, so that any build of the same sources
		# with the same compilers gives the same files: the matrix's
		# and the release's are then the same bytes.
		set(prefix_map "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=${PROJECT_NAME}-${PROJECT_VERSION} -ffile-prefix-map=${dir}=.")
		set(dist_args -DEXEC_CHECKS_DIST_DIR=${exec_checks_dist_dir}
			-DEXEC_CHECKS_DIST_ARCH=${variant}
			-DCMAKE_C_FLAGS=${prefix_map} -DCMAKE_CXX_FLAGS=${prefix_map})
		list(APPEND exec_checks_dist_variants variant-${variant})
		list(APPEND EXEC_CHECKS_DIST_ARCHES ${variant})
	endif()
	ExternalProject_Add(variant-${variant}
		SOURCE_DIR ${PROJECT_SOURCE_DIR}
		BINARY_DIR ${dir}
		CMAKE_ARGS
			${toolchain}
			-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
			-DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
			-DBUILD_TESTING=OFF
			-DEXEC_CHECKS_STATIC=${exec_checks_${variant}_static}
			-DEXEC_CHECKS_HARDEN=${EXEC_CHECKS_HARDEN}
			-DEXEC_CHECKS_VARIANTS=
			${dist_args}
		BUILD_BYPRODUCTS ${products}
		INSTALL_COMMAND ""
		# The sources are this project's own: rebuild whenever they change.
		BUILD_ALWAYS ON)
	set(EXEC_CHECKS_${variant}_PROGRAM ${EXEC_CHECKS_${variant}_PROGRAM_exec-tid-check})
	set(EXEC_NONLEADER_CHECK_${variant}_PROGRAM
		${EXEC_CHECKS_${variant}_PROGRAM_exec-nonleader-check})
	set(EXEC_CHECKS_${variant}_QEMU ${qemu})
	set(EXEC_CHECKS_${variant}_STATIC ${exec_checks_${variant}_static})
	set(EXEC_CHECKS_${variant}_LIBC ${exec_checks_${variant}_libc})
	set(EXEC_CHECKS_${variant}_BINFMT ${binfmt})
endforeach()

set(EXEC_CHECKS_DIST_DIR ${exec_checks_dist_dir})
if(exec_checks_dist_variants)
	exec_checks_dist_table(${exec_checks_dist_dir} table)
	list(APPEND exec_checks_dist_files ${table})
	add_custom_command(OUTPUT ${exec_checks_dist_dir}/SHA256SUMS
		COMMAND ${CMAKE_COMMAND} -DDIR=${exec_checks_dist_dir}
			-P ${PROJECT_SOURCE_DIR}/cmake/write-sums.cmake
		DEPENDS ${exec_checks_dist_files} ${exec_checks_dist_variants}
		VERBATIM)
	add_custom_target(dist ALL DEPENDS ${exec_checks_dist_dir}/SHA256SUMS)
endif()
